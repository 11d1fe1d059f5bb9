// VpnHotspotItemDelegate.h: paints a VPN card: a dark rounded card (amber border when
// inspected), the title and detail lines and, at the right end, the lock button (green
// when active, red when not, amber with a spinner frame while a switch-on is pending).
//   auto* d = new VpnHotspotItemDelegate(view);   view->setItemDelegate(d);
// GUI thread only. Only the option's rectangle is used; selection and hover states come
// from the model's roles, not from the view.
#pragma once
#include "core/gui/itemviews/JxStyledItemDelegate.h"
#include "vpn-console/views/VpnCardText.h"

#include <cstdint>

namespace jx {

class VpnHotspotItemDelegate : public JxStyledItemDelegate {
    JX_OBJECT(VpnHotspotItemDelegate, JxStyledItemDelegate)

public:
    explicit VpnHotspotItemDelegate(JxObject* parent = nullptr);
    ~VpnHotspotItemDelegate() override;

    // Nothing for a null painter or an invalid index.
    void paint(JxPainter* painter, const JxItemStyleOption& option, const JxModelIndex& index) override;
    // Always (0, 60).
    JxSize sizeHint(const JxItemStyleOption& option, const JxModelIndex& index) override;

    // The spinner frame shown on a pending row is busyPhase mod 10.
    void setBusyPhase(std::int32_t phase) noexcept { busyPhase_ = phase; }
    std::int32_t busyPhase() const noexcept { return busyPhase_; }

private:
    VpnCardFonts fonts_;
    std::int32_t busyPhase_ = 0;
};

} // namespace jx
