// JxJsonArena.h: the memory of one parsed JSON document's containers, and the allocator
// through which objects and arrays use it.
//   JxJsonAllocator<char> arena = JxJsonArena::create(text.size());
//   JxJsonObject object{JxJsonAllocator<JxJsonObject::value_type>(arena)};
// The parser hands out blocks from a growing pool by bumping a pointer; nothing is freed
// piece by piece, and the pool goes in one piece when the last container using it goes.
// Every allocator copy holds a counted reference, so a value moved out of its document
// keeps its containers valid after the document is gone. Copies are deep and never use
// the arena (select_on_container_copy_construction), so a copy owns its own memory.
//
// Threads: once sealed, the arena never changes again but for its atomic reference
// count and touched mark, so containers of one document may end on different threads; a container that
// grows later gets its new buffer from the heap. While open, it belongs to the parser's
// thread.
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace jx {

template <class T>
class JxJsonAllocator;

class JxJsonArena {
public:
    // A new open arena; sizeHint is the length of the text to parse (it sizes the first
    // block). The allocator returned holds the only reference.
    static JxJsonAllocator<char> create(std::size_t sizeHint);
    // Every piece starts at a multiple of this; the model's types need no more.
    static constexpr std::size_t alignment = 8;

    // Bumps while open; once sealed, from the heap. Throws std::bad_alloc.
    void* allocate(std::size_t bytes);
    // A no-op for memory from a block; heap memory is freed.
    void deallocate(void* p, std::size_t bytes) noexcept;
    // Ends the parse: from now on the arena is read only (apart from its count).
    void seal() noexcept;

    // While open, only the parser's thread knows the arena: the count needs no atomic
    // step, which is most of the cost of building a container.
    void retain() noexcept
    {
        if (sealed_)
            retainShared_();
        else
            refs_.store(refs_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void release() noexcept;

    // The whole tree of a parse at once. The parser names the root container of its
    // document (adoptRoot); anything that reaches into the tree for writing, or for a
    // shared handle, marks the arena touched, and so does a piece of the tree that lives
    // outside it. While untouched, the tree is all that refers to the arena, its root
    // holder the only way in, and nothing in it needs a destructor: dropTree frees it all
    // without visiting a value. True when it did; then the arena is gone.
    void adoptRoot(const void* root) noexcept { root_ = root; }
    void touch() noexcept { touched_.store(true, std::memory_order_relaxed); }
    bool dropTree(const void* root) noexcept;

    // While one is alive on a thread, the releases of one arena on that thread are
    // counted there and given back in one atomic step at its end: taking a parsed tree
    // apart then costs no atomic step per container. Nests; the outermost one counts.
    class Teardown {
    public:
        Teardown() noexcept;
        ~Teardown();
        Teardown(const Teardown&) = delete;
        Teardown& operator=(const Teardown&) = delete;
    };

    JxJsonArena(const JxJsonArena&) = delete;
    JxJsonArena& operator=(const JxJsonArena&) = delete;

private:
    struct Block {
        char* begin;
        char* end;
    };

    explicit JxJsonArena(std::size_t firstBlock) noexcept : nextBlock_(firstBlock) {}
    ~JxJsonArena();
    char* newBlock_(std::size_t bytes);
    bool owns_(const void* p) const noexcept;
    void retainShared_() noexcept;
    void releaseShared_(std::size_t n) noexcept;

    std::atomic<std::size_t> refs_{0};
    std::atomic<bool> touched_{false};
    const void* root_ = nullptr;
    std::atomic<std::size_t> heapPieces_{0}; // handed out after sealing
    bool sealed_ = false;
    char* next_ = nullptr;
    char* limit_ = nullptr;
    std::size_t nextBlock_;
    std::vector<Block> blocks_; // by address once sealed
};

// A standard allocator over an arena, or over the heap when it has none (the default).
template <class T>
class JxJsonAllocator {
public:
    using value_type = T;
    // Moving or swapping a container takes its memory along; copy assignment keeps the
    // target's own memory.
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;
    using is_always_equal = std::false_type;

    JxJsonAllocator() noexcept = default;
    explicit JxJsonAllocator(JxJsonArena* arena) noexcept : arena_(arena)
    {
        if (arena_)
            arena_->retain();
    }
    template <class U>
    JxJsonAllocator(const JxJsonAllocator<U>& other) noexcept : JxJsonAllocator(other.arena())
    {
    }
    JxJsonAllocator(const JxJsonAllocator& other) noexcept : JxJsonAllocator(other.arena_) {}
    JxJsonAllocator& operator=(const JxJsonAllocator& other) noexcept
    {
        JxJsonAllocator copy(other);
        std::swap(arena_, copy.arena_);
        return *this;
    }
    ~JxJsonAllocator()
    {
        if (arena_)
            arena_->release();
    }

    T* allocate(std::size_t n)
    {
        static_assert(alignof(T) <= JxJsonArena::alignment);
        if (!arena_)
            return std::allocator<T>().allocate(n);
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(arena_->allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (!arena_)
            std::allocator<T>().deallocate(p, n);
        else
            arena_->deallocate(p, n * sizeof(T));
    }

    // A copy of a container lives on the heap, independent of the document it came from.
    JxJsonAllocator select_on_container_copy_construction() const noexcept { return JxJsonAllocator(); }

    JxJsonArena* arena() const noexcept { return arena_; }
    template <class U>
    bool operator==(const JxJsonAllocator<U>& other) const noexcept
    {
        return arena_ == other.arena();
    }

private:
    JxJsonArena* arena_ = nullptr;
};

} // namespace jx
