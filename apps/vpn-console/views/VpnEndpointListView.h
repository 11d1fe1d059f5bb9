// VpnEndpointListView.h: the "VPNs" page's list of the inspected VPN's users; a click on
// a card's switch enables or disables the VPN for that user, other clicks are the list's.
//   auto* view = new VpnEndpointListView(page);
//   view->setItemDelegate(new VpnEndpointItemDelegate(view));   view->setModel(model);
//   view->setToggleHandler([&](const JxString& clientId, bool on) { ... });
// GUI thread only. The handler runs from the event loop after the release has been
// handled (at once on a thread without an application).
#pragma once
#include "core/gui/itemviews/JxListView.h"
#include "core/types/JxString.h"

#include <functional>

namespace jx {

class VpnEndpointListView : public JxListView {
    JX_OBJECT(VpnEndpointListView, JxListView)

public:
    using ToggleHandler = std::function<void(const JxString& clientId, bool enable)>;

    // Cards 60 px high, no spacing, 5 px padding.
    explicit VpnEndpointListView(JxWidget* parent = nullptr);
    ~VpnEndpointListView() override;

    void setToggleHandler(ToggleHandler handler) { toggleHandler_ = std::move(handler); }

protected:
    void mouseReleaseEvent(MouseEvent* event) override;

private:
    ToggleHandler toggleHandler_;
};

} // namespace jx
