/*
 * Paints the face and the lock button of a VPN card from the model's selected, active and pending
 * roles. The one input from outside the model is busyPhase_, which picks the spinner frame, so an
 * animation needs both a new phase and a repaint. The base class's paint draws the texts
 * afterwards, within the limit returned here.
 */
#include "vpn-console/views/VpnHotspotItemDelegate.h"

#include "core/gui/itemviews/JxAbstractItemModel.h"
#include "core/gui/paint/JxPainter.h"
#include "vpn-console/views/VpnCardGeometry.h"
#include "vpn-console/views/VpnHotspotListModel.h"

namespace jx {
namespace {

constexpr JxColor kCardSelectedFill{33, 57, 68};
constexpr JxColor kCardSelectedBorder{220, 154, 84};
constexpr JxColor kPendingLock{140, 110, 40};
constexpr JxColor kActiveLock{46, 120, 78};
constexpr JxColor kInactiveLock{124, 57, 57};
constexpr JxColor kGlyph{255, 255, 255};
constexpr int kCentred = 37;

// The length must stay equal to the modulus in paintCard_, or frames would be skipped or read past
// the end.
constexpr const char* kSpinnerFrames[10] = {"\u280B", "\u2819", "\u2839", "\u2838", "\u283C",
                                            "\u2834", "\u2826", "\u2827", "\u2807", "\u280F"};
constexpr const char* kLocked = "\U0001F512";
constexpr const char* kUnlocked = "\U0001F513";

} // namespace

VpnHotspotItemDelegate::VpnHotspotItemDelegate(JxObject* parent) : VpnCardItemDelegate(parent) {}

VpnHotspotItemDelegate::~VpnHotspotItemDelegate() = default;

VpnCardItemDelegate::CardTexts VpnHotspotItemDelegate::paintCard_(JxPainter& painter, const JxAbstractItemModel& model,
                                                                  const JxModelIndex& index, const JxRect& item)
{
    const bool selected = model.data(index, VpnHotspotListModel::kSelectedRole).toBool();
    const bool active = model.data(index, VpnHotspotListModel::kActiveRole).toBool();
    const bool pending = model.data(index, VpnHotspotListModel::kPendingRole).toBool();

    painter.fillRoundedRect(vpnCardRect(item), 12, selected ? kCardSelectedFill : kVpnCardFill,
                            selected ? kCardSelectedBorder : kVpnCardBorder, 1);

    const JxRect lock = vpnLockButtonRect(item);
    // Pending outranks active, here and in the glyph choice below, so colour and glyph agree.
    const JxColor lockColor = pending ? kPendingLock : active ? kActiveLock : kInactiveLock;
    painter.fillRoundedRectCorners(lock, 0, 11, 11, 0, lockColor, lockColor, 0);
    if (pending) {
        // The remainder of a negative phase is negative in C++, so 10 is added before the second
        // modulo: phase 23 gives frame 3, and phase -1 gives -1, then 9, then 9.
        const int frame = ((busyPhase_ % 10) + 10) % 10;
        painter.drawText(lock, JxString(kSpinnerFrames[frame]), kCentred, kGlyph, fonts_.spinner);
    } else {
        painter.drawText(lock, JxString(active ? kLocked : kUnlocked), kCentred, kGlyph, fonts_.lock);
    }
    // Texts stop 8 px before the lock; the detail is lightened only on the selected fill.
    return {lock.x - 8, kVpnCardTitleText, selected ? kVpnCardSelectedDetailText : kVpnCardDetailText};
}

} // namespace jx
