// The layout half of JxWidget: installing a layout and adopting the widgets it holds.
#include "core/gui/widgets/JxWidget.h"

#include "core/gui/widgets/JxAbstractLayout.h"

namespace jx {

void JxWidget::setLayout(JxAbstractLayout* layout)
{
    if (layout != nullptr && layout == layout_) {
        layout->activate();
        return;
    }
    if (JxAbstractLayout* old = layout_) {
        layout_ = nullptr;
        old->setParentWidget_(nullptr);
        old->setParent(nullptr);
        delete old;
    }
    if (layout == nullptr) {
        return;
    }
    layout->setParentWidget_(this);
    if (layout->parent() != this) {
        layout->setParent(this); // a previous owner's removeChild lets it go
    }
    layout_ = layout;
    layout->forEachWidget([this](JxWidget* w) { adoptLayoutWidget_(this, w); });
    // An adopted widget's handlers may have replaced or deleted the layout.
    if (layout_ == layout) {
        layout->activate();
    }
}

void JxWidget::adoptLayoutWidget_(JxWidget* owner, JxObject* object)
{
    auto* widget = dynamic_cast<JxWidget*>(object);
    if (widget == nullptr || widget == owner || widget->parent() == owner) {
        return;
    }
    std::vector<JxWidgetGeometry> records;
    widget->collectSubtreeGeometry(records);
    widget->setParent(owner);
    applySubtreeGeometry(records);
}

void JxWidget::collectSubtreeGeometry(std::vector<JxWidgetGeometry>& out)
{
    // A copy: childWidgets() may be rebuilt while we walk below it.
    const std::vector<JxWidget*> children = childWidgets();
    for (JxWidget* child : children) {
        out.push_back({child, child->serial(), child->geometry()});
        child->collectSubtreeGeometry(out);
    }
}

void JxWidget::applySubtreeGeometry(const std::vector<JxWidgetGeometry>& records)
{
    for (const JxWidgetGeometry& r : records) {
        if (!JxObject::isAlive(r.widget, r.serial)) {
            continue;
        }
        r.widget->move(r.geometry.x, r.geometry.y);
        if (JxObject::isAlive(r.widget, r.serial)) {
            r.widget->resize(r.geometry.width, r.geometry.height);
        }
    }
}

} // namespace jx
