// VpnHotspotItemDelegate.h: paints a VPN card: a dark rounded card (amber border when
// inspected), the title and detail lines and, at the right end, the lock button (green
// when active, red when not, amber with a spinner frame while a switch-on is pending).
//   auto* d = new VpnHotspotItemDelegate(view);   view->setItemDelegate(d);
// GUI thread only. Only the option's rectangle is used; selection and hover states come
// from the model's roles, not from the view.
#pragma once
#include "vpn-console/views/VpnCardItemDelegate.h"

#include <cstdint>

namespace jx {

class VpnHotspotItemDelegate : public VpnCardItemDelegate {
    JX_OBJECT(VpnHotspotItemDelegate, JxStyledItemDelegate)

public:
    explicit VpnHotspotItemDelegate(JxObject* parent = nullptr);
    ~VpnHotspotItemDelegate() override;

    // The spinner frame shown on a pending row is busyPhase mod 10.
    void setBusyPhase(std::int32_t phase) noexcept { busyPhase_ = phase; }
    std::int32_t busyPhase() const noexcept { return busyPhase_; }

protected:
    // The card (roles 103 selected, 102 active, 104 pending) and its lock button.
    CardTexts paintCard_(JxPainter& painter, const JxAbstractItemModel& model, const JxModelIndex& index,
                         const JxRect& item) override;

private:
    std::int32_t busyPhase_ = 0;
};

} // namespace jx
