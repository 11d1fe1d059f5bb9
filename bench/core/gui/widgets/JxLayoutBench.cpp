// A box layout pass against the work it stands for, in one run: a horizontal layout
// placing 200 widgets, its window switching between two widths so that every pass moves
// and resizes each widget, against a raw loop calling setGeometry on the same widgets
// with the same rectangles computed beforehand.
#include "core/gui/widgets/JxBoxLayout.h"
#include "core/gui/widgets/JxWidget.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace jx;

constexpr int kWidgets = 200;
constexpr int kWidths[2] = {4000, 4400};
constexpr int kHeight = 60;

// A control with a constant hint, as a label or button of fixed text reports.
class Control : public JxWidget {
public:
    explicit Control(int i) : hint_{10 + i % 7, 24} {}
    JxSize sizeHint() const override { return hint_; }
    JxSize minimumSizeHint() const override { return {4, 20}; }

private:
    JxSize hint_;
};

struct Form {
    Form()
    {
        window.resize(kWidths[0], kHeight);
        box = new JxHorizontalLayout;
        for (int i = 0; i < kWidgets; ++i) {
            auto* c = new Control(i);
            controls.push_back(c);
            box->addWidget(c, i % 3 == 0 ? 1 : 0);
        }
        window.setLayout(box);
    }
    JxWidget window;
    JxHorizontalLayout* box = nullptr;
    std::vector<Control*> controls;
};

void BM_BoxLayout_Pass200(benchmark::State& state)
{
    Form form;
    int turn = 0;
    for (auto _ : state) {
        turn ^= 1;
        form.window.resize(kWidths[turn], kHeight);
    }
    benchmark::DoNotOptimize(form.controls.back()->geometry());
    state.SetItemsProcessed(state.iterations() * kWidgets);
}
BENCHMARK(BM_BoxLayout_Pass200);

void BM_RawSetGeometry_200(benchmark::State& state)
{
    Form form;
    std::vector<JxRect> rects[2];
    for (int turn : {1, 0}) {
        form.window.resize(kWidths[turn], kHeight);
        for (const Control* c : form.controls) {
            rects[turn].push_back(c->geometry());
        }
    }
    form.window.setLayout(nullptr); // from here on only the loop places them
    int turn = 0;
    for (auto _ : state) {
        turn ^= 1;
        const std::vector<JxRect>& r = rects[turn];
        for (int i = 0; i < kWidgets; ++i) {
            form.controls[static_cast<std::size_t>(i)]->setGeometry(r[static_cast<std::size_t>(i)]);
        }
    }
    benchmark::DoNotOptimize(form.controls.back()->geometry());
    state.SetItemsProcessed(state.iterations() * kWidgets);
}
BENCHMARK(BM_RawSetGeometry_200);

} // namespace
