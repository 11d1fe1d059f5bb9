// JxJsonNode.h: the counted box that holds a value's object or array (inside the JSON
// model only).
//   detail::JsonNode* node = detail::newObjectNode(memory); // one reference
//   detail::objectOf(node)["k"] = JxJsonValue(1);
//   detail::releaseNode(node);
// A node holds its container itself, or a caller's shared handle to one (a value built
// from a std::shared_ptr). Values share a node only where a shared handle is asked for;
// otherwise each node has one holder, whose release takes no atomic step.
#pragma once
#include "core/types/JxJsonArena.h"
#include "core/types/JxJsonObject.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace jx::detail {

struct JsonNode {
    enum Form : std::uint8_t { OwnObject, OwnArray, SharedObject, SharedArray };

    JsonNode(Form f, const JxJsonAllocator<char>& m) noexcept : form(f), memory(m) {}

    std::atomic<std::uint32_t> refs{1};
    Form form;
    JxJsonAllocator<char> memory; // where the node itself lives
};

struct ObjectNode : JsonNode {
    ObjectNode(const JxJsonAllocator<char>& m) noexcept
        : JsonNode(OwnObject, m), object(JxJsonAllocator<JxJsonObject::value_type>(m))
    {
    }
    JxJsonObject object;
};

struct ArrayNode : JsonNode {
    ArrayNode(const JxJsonAllocator<char>& m) noexcept : JsonNode(OwnArray, m), array(JxJsonAllocator<JxJsonValue>(m))
    {
    }
    JxJsonArray array;
};

struct SharedObjectNode : JsonNode {
    explicit SharedObjectNode(std::shared_ptr<JxJsonObject> h) noexcept
        : JsonNode(SharedObject, JxJsonAllocator<char>()), handle(std::move(h))
    {
    }
    std::shared_ptr<JxJsonObject> handle;
};

struct SharedArrayNode : JsonNode {
    explicit SharedArrayNode(std::shared_ptr<JxJsonArray> h) noexcept
        : JsonNode(SharedArray, JxJsonAllocator<char>()), handle(std::move(h))
    {
    }
    std::shared_ptr<JxJsonArray> handle;
};

// New empty containers in memory (an arena, or the heap for a default allocator), and
// nodes over a caller's handle (never empty). Throw std::bad_alloc.
JsonNode* newObjectNode(const JxJsonAllocator<char>& memory);
JsonNode* newArrayNode(const JxJsonAllocator<char>& memory);
JsonNode* newSharedNode(std::shared_ptr<JxJsonObject> handle);
JsonNode* newSharedNode(std::shared_ptr<JxJsonArray> handle);

inline bool holdsObject(const JsonNode* node) noexcept
{
    return node->form == JsonNode::OwnObject || node->form == JsonNode::SharedObject;
}

inline JxJsonObject& objectOf(JsonNode* node) noexcept
{
    return node->form == JsonNode::OwnObject ? static_cast<ObjectNode*>(node)->object
                                             : *static_cast<SharedObjectNode*>(node)->handle;
}

inline JxJsonArray& arrayOf(JsonNode* node) noexcept
{
    return node->form == JsonNode::OwnArray ? static_cast<ArrayNode*>(node)->array
                                            : *static_cast<SharedArrayNode*>(node)->handle;
}

// The arena of a parsed document's own container, or null.
inline JxJsonArena* ownArena(const JsonNode* node) noexcept
{
    return node->form == JsonNode::OwnObject || node->form == JsonNode::OwnArray ? node->memory.arena() : nullptr;
}

// Before the container can change or be shared: its document is no longer untouched.
inline void touchNode(const JsonNode* node) noexcept
{
    if (JxJsonArena* arena = ownArena(node))
        arena->touch();
}

inline void retainNode(JsonNode* node) noexcept
{
    node->refs.fetch_add(1, std::memory_order_relaxed);
}

void destroyNode(JsonNode* node) noexcept;

inline void releaseNode(JsonNode* node) noexcept
{
    // A sole holder needs no atomic step: nobody else can take a reference meanwhile.
    if (node->refs.load(std::memory_order_acquire) == 1 || node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        destroyNode(node);
}

// True when nobody but the one holder can reach the container, so it may be taken apart.
inline bool soleHolder(const JsonNode* node) noexcept
{
    if (node->refs.load(std::memory_order_acquire) != 1)
        return false;
    switch (node->form) {
    case JsonNode::SharedObject: return static_cast<const SharedObjectNode*>(node)->handle.use_count() == 1;
    case JsonNode::SharedArray: return static_cast<const SharedArrayNode*>(node)->handle.use_count() == 1;
    default: return true;
    }
}

} // namespace jx::detail
