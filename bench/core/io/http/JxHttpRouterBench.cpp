// Routing the launcher's seven control routes: JxHttpRouter::route against a plain
// linear match of the same patterns (split the path, compare segment by segment,
// capture ":name" segments, call the handler). Both answer the same request mix.
#include "core/io/http/JxHttpRouter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Plain character pointers keep the table constexpr; the benchmarks turn the entries into strings
// when they register them.
struct RouteLine {
    const char* method;
    const char* pattern;
};

// No request fits two of these entries: the patterns differ in method, in segment count or in a
// literal segment. Their order therefore never changes which handler answers, only how many
// entries the linear match tries first.
constexpr RouteLine kRoutes[] = {
    {"GET", "/api/launch/help"},        {"GET", "/api/launch/help/:topic"}, {"GET", "/api/launch/state"},
    {"GET", "/api/launch/logs/stream"}, {"PUT", "/api/launch/state"},       {"POST", "/api/launch/deploy"},
    {"GET", "/api/launch/deploy/:jobId"},
};

struct Probe {
    const char* method;
    const char* path;
};

// Hits of every route, the parameter ones included.
constexpr Probe kProbes[] = {
    {"GET", "/api/launch/help"},         {"GET", "/api/launch/help/deploy"}, {"GET", "/api/launch/state"},
    {"GET", "/api/launch/logs/stream"},  {"PUT", "/api/launch/state"},       {"POST", "/api/launch/deploy"},
    {"GET", "/api/launch/deploy/job-42"},
};

// The returned views point into the caller's characters, so those must outlive the result. Runs of
// slashes and a slash at the end yield no empty segment: "//api/launch/" gives "api" and "launch",
// while "/" and "" give nothing.
std::vector<std::string_view> splitPath(std::string_view path)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < path.size()) {
        while (at < path.size() && path[at] == '/')
            ++at;
        const std::size_t end = path.find('/', at);
        const std::size_t stop = end == std::string_view::npos ? path.size() : end;
        // After a slash at the end, at equals path.size() and so does stop; without this test an
        // empty segment would be added.
        if (stop > at)
            out.push_back(path.substr(at, stop - at));
        at = stop;
    }
    return out;
}

// The peer: the patterns split once, tried in order.
class LinearRoutes {
public:
    void add(std::string method, std::string_view pattern, jx::JxHttpRoute::Handler handler)
    {
        Entry e{std::move(method), {}, std::move(handler)};
        // Each segment is copied into a string of its own, so the entry doesn't depend on the
        // lifetime of pattern.
        for (std::string_view s : splitPath(pattern))
            e.segments.emplace_back(s);
        entries_.push_back(std::move(e));
    }
    // The first entry that fits wins. Without a match the result is false, and neither out nor the
    // request's pathParams has been touched.
    bool route(jx::JxHttpRequest& request, jx::JxHttpResponse& out) const
    {
        const std::vector<std::string_view> parts = splitPath(request.path);
        for (const Entry& e : entries_) {
            // Equal counts let the loops below index both lists with the same i.
            if (e.method != request.method || e.segments.size() != parts.size())
                continue;
            bool match = true;
            // Reading the first character relies on splitPath never producing an empty segment.
            for (std::size_t i = 0; i < parts.size() && match; ++i)
                match = e.segments[i][0] == ':' || e.segments[i] == parts[i];
            if (!match)
                continue;
            // Captures wait for the whole match, so a pattern that fails halfway leaves no
            // parameters behind. "/api/launch/help/deploy" against "/api/launch/help/:topic"
            // stores "deploy" under "topic".
            for (std::size_t i = 0; i < parts.size(); ++i)
                if (e.segments[i][0] == ':')
                    request.pathParams[e.segments[i].substr(1)] = std::string(parts[i]);
            out = e.handler(request);
            return true;
        }
        return false;
    }

private:
    struct Entry {
        std::string method;
        std::vector<std::string> segments;
        jx::JxHttpRoute::Handler handler;
    };
    std::vector<Entry> entries_;
};

// A bare 204 keeps the handler's share of the measured time small on both sides.
jx::JxHttpResponse answer(const jx::JxHttpRequest&)
{
    jx::JxHttpResponse out;
    out.status = 204;
    return out;
}

std::vector<jx::JxHttpRequest> requests()
{
    std::vector<jx::JxHttpRequest> out;
    for (const Probe& p : kProbes) {
        jx::JxHttpRequest r;
        r.method = p.method;
        r.path = p.path;
        r.target = p.path;
        out.push_back(std::move(r));
    }
    return out;
}

void BM_JxHttpRouterRoute(benchmark::State& state)
{
    jx::JxHttpRouter router;
    for (const RouteLine& r : kRoutes)
        router.addRoute(r.method, r.pattern, answer);
    const std::vector<jx::JxHttpRequest> mix = requests();
    // One iteration routes one request and i wraps after the last probe, so the reported time is
    // an average over the mix.
    std::size_t i = 0;
    for (auto _ : state) {
        jx::JxHttpResponse out;
        const bool hit = router.route(mix[i], out);
        benchmark::DoNotOptimize(hit);
        benchmark::DoNotOptimize(out.status);
        i = (i + 1) % mix.size();
    }
}
BENCHMARK(BM_JxHttpRouterRoute);

void BM_LinearMatchRoute(benchmark::State& state)
{
    LinearRoutes linear;
    for (const RouteLine& r : kRoutes)
        linear.add(r.method, r.pattern, answer);
    const std::vector<jx::JxHttpRequest> mix = requests();
    std::size_t i = 0;
    for (auto _ : state) {
        jx::JxHttpRequest request = mix[i]; // the router works on its own copy too
        jx::JxHttpResponse out;
        const bool hit = linear.route(request, out);
        benchmark::DoNotOptimize(hit);
        benchmark::DoNotOptimize(out.status);
        i = (i + 1) % mix.size();
    }
}
BENCHMARK(BM_LinearMatchRoute);

} // namespace
