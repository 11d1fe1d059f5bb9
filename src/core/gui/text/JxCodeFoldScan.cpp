/*
 * Turns brace pairs into fold regions with a stack of opening lines, over a whole text or just the
 * part an edit could have changed. A full scan leaves snapshots of lexer and stack behind; each
 * edit then widens one dirty range. A rescan restarts at the last snapshot before that range and
 * stops at an old snapshot the new scan agrees with. It merges the regions found with the old ones
 * and shifts the later snapshots. The caller must pass back the regions of the last scan, since
 * only snapshots are held here.
 */
#include "core/gui/text/JxCodeFoldScan.h"

#include <algorithm>
#include <climits>

namespace jx::detail {

namespace {

// Regions with equal start and end lines, as "{{" closed by "}}" gives, compare equal and are
// identical here, so an unstable sort does no harm.
bool regionBefore(const JxCodeFoldRegion& a, const JxCodeFoldRegion& b) noexcept
{
    return a.startLine != b.startLine ? a.startLine < b.startLine : a.endLine > b.endLine;
}

} // namespace

void CodeFoldScan::feed_(State& state, State& stretch, std::string_view text, std::vector<JxCodeFoldRegion>& out)
{
    std::vector<int>& stack = state.stack;
    scanBraces(
        text.data(), text.size(), state.lex, [&](std::size_t, int line) { stack.push_back(line); },
        [&](std::size_t, int line) {
            // A stray closing brace makes no region, but it is noted: with a deeper stack the same
            // brace would have closed something.
            if (stack.empty()) {
                stretch.underflow = true;
                return;
            }
            const int open = stack.back();
            stack.pop_back();
            // Noted before the line test below, because a pair on one line pops the stack too
            // although it yields no region.
            stretch.minDepth = std::min(stretch.minDepth, stack.size());
            if (open < line)
                out.push_back({open, line, false});
        });
}

// Needed because regions are appended as they close, which puts an inner one before the one around
// it.
void CodeFoldScan::sortRegions_(std::vector<JxCodeFoldRegion>& regions)
{
    std::sort(regions.begin(), regions.end(), regionBefore);
}

void CodeFoldScan::keep_(std::vector<State>& states, const State& state)
{
    // When a state is skipped, the last kept one stays at the back and its stretch goes on
    // collecting depth and underflow.
    if (state.stack.size() > kMaxKeptDepth)
        return;
    states.push_back(state);
    // Nothing is popped yet in the new stretch, so its lowest depth is the depth it starts with.
    states.back().minDepth = state.stack.size();
    states.back().underflow = false;
}

std::vector<JxCodeFoldRegion> CodeFoldScan::scanText(std::string_view text)
{
    std::vector<JxCodeFoldRegion> regions;
    State state;
    // Only gives feed_ somewhere to write; a single pass never reads it.
    State stretch;
    feed_(state, stretch, text, regions);
    sortRegions_(regions);
    return regions;
}

void CodeFoldScan::clear() noexcept
{
    states_.clear();
    lineCount_ = 0;
    dirtyFirst_ = kClean;
    dirtyTail_ = 0;
}

std::vector<JxCodeFoldRegion> CodeFoldScan::scanAll(const ReadLines& read, int lineCount)
{
    clear();
    std::vector<JxCodeFoldRegion> regions;
    linesScanned_ = 0;
    State state;
    for (int line = 0; line < lineCount; line += kStateLines) {
        // Kept before feeding, so that states_.back() is there to take the notes. The first state
        // has an empty stack and is never too deep. For 2500 lines of shallow nesting, states are
        // kept at 0, 1024 and 2048, and the last read is 452 lines.
        keep_(states_, state);
        const int count = std::min(kStateLines, lineCount - line);
        feed_(state, states_.back(), read(line, count), regions);
        linesScanned_ += count;
    }
    sortRegions_(regions);
    // The list is kept as long as the text: not with the room its growth left.
    regions.shrink_to_fit();
    lineCount_ = std::max(lineCount, 0);
    return regions;
}

void CodeFoldScan::noteEdit(int first, int last, int lineCount) noexcept
{
    first = std::clamp(first, 0, std::max(lineCount - 1, 0));
    last = std::clamp(last, first, std::max(lineCount - 1, 0));
    const int tail = std::max(lineCount - 1 - last, 0);
    if (dirtyFirst_ == kClean) {
        dirtyFirst_ = first;
        dirtyTail_ = tail;
    } else {
        dirtyFirst_ = std::min(dirtyFirst_, first);
        dirtyTail_ = std::min(dirtyTail_, tail);
    }
}

std::vector<JxCodeFoldRegion> CodeFoldScan::rescan(const ReadLines& read, int lineCount,
                                                   const std::vector<JxCodeFoldRegion>& old)
{
    if (!dirty() && lineCount == lineCount_ && !states_.empty()) {
        linesScanned_ = 0;
        return old;
    }
    if (states_.empty() || states_.front().lex.line != 0 || lineCount <= 0 || !dirty())
        return scanAll(read, lineCount);
    const int first = dirtyFirst_;
    const int delta = lineCount - lineCount_;
    const int oldTail = lineCount_ - dirtyTail_; // the first old line no edit touched
    // Where an old line is now: before the edits and after them it moved by delta; a
    // line the edits touched has no place (-1 matches no line).
    const auto moved = [&](int old) { return old < first ? old : old >= oldTail ? old + delta : -1; };

    // The last state at or before the first edited line; the text above it is unchanged, so its
    // stack still holds.
    const auto keptEnd = std::upper_bound(states_.begin(), states_.end(), first,
                                          [](int line, const State& s) { return line < s.lex.line; });
    const std::size_t start = static_cast<std::size_t>(keptEnd - states_.begin()) - 1;
    State state = states_[start];
    state.minDepth = state.stack.size();
    state.underflow = false;
    const int startLine = state.lex.line;
    std::vector<State> states(states_.begin(), states_.begin() + static_cast<std::ptrdiff_t>(start));
    states.push_back(state);
    // What the old scan did from each kept state to the end: how deep it popped, whether
    // it underflowed.
    std::vector<std::size_t> suffixMin(states_.size() + 1, SIZE_MAX);
    std::vector<char> suffixUnderflow(states_.size() + 1, 0);
    // Runs backwards so that each entry covers its own stretch and all later ones; the extra last
    // entry stands for no stretch at all.
    for (std::size_t i = states_.size(); i-- > 0;) {
        suffixMin[i] = std::min(suffixMin[i + 1], states_[i].minDepth);
        suffixUnderflow[i] = static_cast<char>(suffixUnderflow[i + 1] || states_[i].underflow);
    }
    std::vector<JxCodeFoldRegion> found;
    std::size_t next = start + 1; // the next old state to compare with
    // An old state inside the edited lines has no counterpart now, so comparing begins at the
    // untouched tail.
    while (next < states_.size() && states_[next].lex.line < std::max(oldTail, startLine + 1))
        ++next;
    // Whether the scan from here on finds what the old one found from old on.
    const auto sameAsOld = [&](std::size_t index) {
        const State& old = states_[index];
        if (old.lex.lex != state.lex.lex || old.lex.escape != state.lex.escape)
            return false;
        // Only entries the old scan went on to pop matter. With 5 open braces and a later minimum
        // of 3, the top 2 must match after moving; the rest may differ, unless an underflow makes
        // the exact depth count.
        const std::size_t popped = old.stack.size() - std::min(suffixMin[index], old.stack.size());
        if (state.stack.size() < popped || (suffixUnderflow[index] && state.stack.size() != old.stack.size()))
            return false;
        for (std::size_t i = 1; i <= popped; ++i)
            if (moved(old.stack[old.stack.size() - i]) != state.stack[state.stack.size() - i])
                return false;
        return true;
    };
    linesScanned_ = 0;
    int line = startLine;
    int keepAt = startLine + kStateLines;
    std::size_t converged = states_.size();
    while (line < lineCount) {
        int stop = std::min(lineCount, keepAt);
        // Also stops where the next old state lies now. In the example the scan starts at 1024,
        // keeps a state at 2048 and compares at 2050, having read 1026 lines if they agree.
        if (next < states_.size())
            stop = std::min(stop, states_[next].lex.line + delta);
        feed_(state, states.back(), read(line, stop - line), found);
        linesScanned_ += stop - line;
        line = stop;
        if (line >= lineCount)
            break;
        // Compared before keeping: on a match the old state is carried over below, and keeping it
        // here too would store it twice.
        if (next < states_.size() && line == states_[next].lex.line + delta) {
            if (sameAsOld(next)) {
                converged = next;
                break;
            }
            ++next;
        }
        if (line == keepAt) {
            keep_(states, state);
            keepAt += kStateLines;
        }
    }

    // The regions closed before the rescan and those closed after it caught up (moved
    // with their lines) keep the old list's order, so one merge with those it found
    // orders them all.
    const int caughtUp = converged < states_.size() ? states_[converged].lex.line : INT_MAX;
    sortRegions_(found);
    std::vector<JxCodeFoldRegion> regions;
    regions.reserve(old.size() + found.size());
    auto f = found.begin();
    // The closing line decides: regions closed before the restart stay, those closed from the
    // match on move by delta, and those between are dropped because the scan found them anew. A
    // moved start is never -1, as sameAsOld matched each opening line still to be popped.
    for (const JxCodeFoldRegion& r : old) {
        JxCodeFoldRegion kept;
        if (r.endLine < startLine)
            kept = {r.startLine, r.endLine, false};
        else if (r.endLine >= caughtUp)
            kept = {moved(r.startLine), r.endLine + delta, false};
        else
            continue;
        while (f != found.end() && regionBefore(*f, kept))
            regions.push_back(*f++);
        regions.push_back(kept);
    }
    regions.insert(regions.end(), f, found.end());
    regions.shrink_to_fit();

    // The old states from there on, over the entries below what the old scan popped as
    // they are now.
    if (converged < states_.size()) {
        // Entries below oldBase were never popped after the match, so the new stack's lower part
        // replaces them in every later state. If oldBase is 2 and base holds 3, a state of depth 5
        // with minDepth 4 becomes depth 6 with minDepth 5.
        const std::size_t oldBase = std::min(suffixMin[converged], states_[converged].stack.size());
        const std::size_t popped = states_[converged].stack.size() - oldBase;
        const std::vector<int> base(state.stack.begin(), state.stack.end() - static_cast<std::ptrdiff_t>(popped));
        for (std::size_t i = converged; i < states_.size(); ++i) {
            State s;
            s.lex = states_[i].lex;
            s.lex.line += delta;
            s.stack = base;
            for (std::size_t k = oldBase; k < states_[i].stack.size(); ++k)
                s.stack.push_back(moved(states_[i].stack[k]));
            s.minDepth = states_[i].minDepth - oldBase + base.size();
            s.underflow = states_[i].underflow;
            // A larger base can push a state over the limit; its notes then go to the state before
            // it, so the suffix minimum of a later rescan still covers those lines.
            if (s.stack.size() <= kMaxKeptDepth)
                states.push_back(std::move(s));
            else
                states.back().minDepth = std::min(states.back().minDepth, s.minDepth),
                states.back().underflow = states.back().underflow || s.underflow;
        }
    }
    // Replaced only now, since the comparison and the shifting above read the old states.
    states_ = std::move(states);
    lineCount_ = lineCount;
    dirtyFirst_ = kClean;
    dirtyTail_ = 0;
    return regions;
}

} // namespace jx::detail
