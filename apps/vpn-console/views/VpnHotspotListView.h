// VpnHotspotListView.h: the "VPNs" page's list of VPN cards; a click on a card selects
// that VPN, a click on its lock button switches the local client's use of it.
//   auto* view = new VpnHotspotListView(page);
//   view->setItemDelegate(new VpnHotspotItemDelegate(view));   view->setModel(model);
//   view->setToggleHandler([&](const JxString& id, bool on) { ... });
//   view->setBusy(true); // spinner on the pending row until setBusy(false)
// GUI thread only. Handlers run from the event loop after the release has been handled
// (at once on a thread without an application), so they may rebuild the model or the
// view's window freely; an empty handler swallows the click.
#pragma once
#include "core/gui/itemviews/JxListView.h"
#include "core/runtime/JxTimer.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <functional>

namespace jx {

class VpnHotspotListView : public JxListView {
    JX_OBJECT(VpnHotspotListView, JxListView)

public:
    using SelectionHandler = std::function<void(const JxString& vpnId)>;
    using ToggleHandler = std::function<void(const JxString& vpnId, bool enable)>;

    static constexpr int kBusyIntervalMs = 100;

    // Cards 60 px high, no spacing, 5 px padding; the busy timer set up but stopped.
    explicit VpnHotspotListView(JxWidget* parent = nullptr);
    ~VpnHotspotListView() override;

    void setSelectionHandler(SelectionHandler handler) { selectionHandler_ = std::move(handler); }
    void setToggleHandler(ToggleHandler handler) { toggleHandler_ = std::move(handler); }

    // On: restarts the spinner from frame 0 unless it already runs. Off: stops it and
    // repaints so the last frame goes.
    void setBusy(bool busy);
    bool isBusy() const noexcept { return busyTimer_.isActive(); }
    // The spinner's tick counter: one more per timeout, copied into the card delegate.
    std::int32_t busyPhase() const noexcept { return busyPhase_; }
    JxTimer& busyTimer() noexcept { return busyTimer_; }

protected:
    void mouseReleaseEvent(MouseEvent* event) override;

private:
    void busyTick_();

    // Declared in this order so the timer goes first, then the handlers.
    SelectionHandler selectionHandler_;
    ToggleHandler toggleHandler_;
    JxTimer busyTimer_;
    std::int32_t busyPhase_ = 0;
};

} // namespace jx
