// Signal emission and object trees, side by side with Boost.Signals2 and libsigc++ 3.
// The "allocs" counter is heap allocations per iteration, counted by the global
// operator new below: a signal without connections must show 0.
#include "core/object/JxObject.h"

#include "JxAllocationCounter.h"

#include <benchmark/benchmark.h>
#include <boost/signals2.hpp>
#if defined(JX_HAVE_SIGCXX)
#include <sigc++/sigc++.h>
#endif

#include <memory>
#include <vector>

namespace {

class Sender : public jx::JxObject {
    JX_OBJECT(Sender, JxObject)
public:
    void valueChanged(int v) { emitSignal_("valueChanged", &Sender::valueChanged, v); }
};

class Receiver : public jx::JxObject {};

long gSink = 0;

// Reports allocations per iteration over the timed loop.
class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State& state) : state_(state), start_(jxbench::allocationCount()) {}
    ~AllocationCounter()
    {
        const double n = static_cast<double>(jxbench::allocationCount() - start_);
        state_.counters["allocs"] = benchmark::Counter(n / static_cast<double>(state_.iterations()));
    }

private:
    benchmark::State& state_;
    long start_;
};

void BM_JxSignal_Emit(benchmark::State& state)
{
    Sender s;
    for (int i = 0; i < state.range(0); ++i)
        jx::JxObject::connect(&s, &Sender::valueChanged, [](int v) { gSink += v; });
    {
        AllocationCounter count(state);
        for (auto _ : state) {
            s.valueChanged(1);
            benchmark::DoNotOptimize(gSink);
        }
    }
}
BENCHMARK(BM_JxSignal_Emit)->Arg(0)->Arg(1)->Arg(4);

// With a receiver: adds its liveness check and the current-sender mark per connection.
void BM_JxSignal_EmitToReceiver(benchmark::State& state)
{
    Sender s;
    Receiver r;
    for (int i = 0; i < state.range(0); ++i)
        jx::JxObject::connect(&s, &Sender::valueChanged, &r, [](int v) { gSink += v; });
    {
        AllocationCounter count(state);
        for (auto _ : state) {
            s.valueChanged(1);
            benchmark::DoNotOptimize(gSink);
        }
    }
}
BENCHMARK(BM_JxSignal_EmitToReceiver)->Arg(0)->Arg(1)->Arg(4);

void BM_Signals2_Emit(benchmark::State& state)
{
    boost::signals2::signal<void(int)> signal;
    for (int i = 0; i < state.range(0); ++i)
        signal.connect([](int v) { gSink += v; });
    {
        AllocationCounter count(state);
        for (auto _ : state) {
            signal(1);
            benchmark::DoNotOptimize(gSink);
        }
    }
}
BENCHMARK(BM_Signals2_Emit)->Arg(0)->Arg(1)->Arg(4);

// The Boost counterpart of a slot bound to a receiver: a slot that tracks its target's
// lifetime, so that a dead target is skipped.
void BM_Signals2_EmitTracked(benchmark::State& state)
{
    boost::signals2::signal<void(int)> signal;
    auto target = std::make_shared<int>(0);
    for (int i = 0; i < state.range(0); ++i)
        signal.connect(boost::signals2::signal<void(int)>::slot_type([](int v) { gSink += v; }).track_foreign(target));
    {
        AllocationCounter count(state);
        for (auto _ : state) {
            signal(1);
            benchmark::DoNotOptimize(gSink);
        }
    }
}
BENCHMARK(BM_Signals2_EmitTracked)->Arg(0)->Arg(1)->Arg(4);

#if defined(JX_HAVE_SIGCXX)
void BM_Sigc_Emit(benchmark::State& state)
{
    sigc::signal<void(int)> signal;
    for (int i = 0; i < state.range(0); ++i)
        signal.connect([](int v) { gSink += v; });
    {
        AllocationCounter count(state);
        for (auto _ : state) {
            signal.emit(1);
            benchmark::DoNotOptimize(gSink);
        }
    }
}
BENCHMARK(BM_Sigc_Emit)->Arg(0)->Arg(1)->Arg(4);
#endif

// A 1,000-object tree: a root, 10 branches, 989 leaves spread over them.
constexpr int TreeSize = 1000;

void BM_JxObject_Tree(benchmark::State& state)
{
    for (auto _ : state) {
        auto* root = new jx::JxObject;
        std::vector<jx::JxObject*> branches;
        for (int i = 0; i < 10; ++i)
            branches.push_back(new jx::JxObject(root));
        for (int i = 0; i < TreeSize - 11; ++i)
            new jx::JxObject(branches[static_cast<std::size_t>(i) % branches.size()]);
        benchmark::DoNotOptimize(root);
        delete root;
    }
}
BENCHMARK(BM_JxObject_Tree);

// The peers have no object trees; the nearest equivalent is a node that owns its
// children and announces its destruction through a signal of its own.
struct Signals2Node {
    explicit Signals2Node(Signals2Node* parent)
    {
        if (parent)
            parent->children.emplace_back(this);
    }
    ~Signals2Node() { destroyed(); }
    boost::signals2::signal<void()> destroyed;
    std::vector<std::unique_ptr<Signals2Node>> children;
};

void BM_Signals2_Tree(benchmark::State& state)
{
    for (auto _ : state) {
        auto* root = new Signals2Node(nullptr);
        std::vector<Signals2Node*> branches;
        for (int i = 0; i < 10; ++i)
            branches.push_back(new Signals2Node(root));
        for (int i = 0; i < TreeSize - 11; ++i)
            new Signals2Node(branches[static_cast<std::size_t>(i) % branches.size()]);
        benchmark::DoNotOptimize(root);
        delete root;
    }
}
BENCHMARK(BM_Signals2_Tree);

#if defined(JX_HAVE_SIGCXX)
struct SigcNode : sigc::trackable {
    explicit SigcNode(SigcNode* parent)
    {
        if (parent)
            parent->children.emplace_back(this);
    }
    ~SigcNode() { destroyed.emit(); }
    sigc::signal<void()> destroyed;
    std::vector<std::unique_ptr<SigcNode>> children;
};

void BM_Sigc_Tree(benchmark::State& state)
{
    for (auto _ : state) {
        auto* root = new SigcNode(nullptr);
        std::vector<SigcNode*> branches;
        for (int i = 0; i < 10; ++i)
            branches.push_back(new SigcNode(root));
        for (int i = 0; i < TreeSize - 11; ++i)
            new SigcNode(branches[static_cast<std::size_t>(i) % branches.size()]);
        benchmark::DoNotOptimize(root);
        delete root;
    }
}
BENCHMARK(BM_Sigc_Tree);
#endif

} // namespace
