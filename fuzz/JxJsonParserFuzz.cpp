// libFuzzer target: the JSON parser on arbitrary bytes. Whatever parses must write back
// to text that parses to an equal model, in both formats.
#include "core/types/JxJsonDocument.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace jx;
    const JxString text(std::string(reinterpret_cast<const char*>(data), size));
    JxJsonDocument doc;
    JxString error;
    if (!doc.loadFromJson(text, error))
        return 0;
    for (int format : {JxJsonDocument::Compact, JxJsonDocument::Indented}) {
        JxJsonDocument back;
        if (!back.loadFromJson(doc.toJson(format), error) || !back.root().equals(doc.root()))
            std::abort();
    }
    const JxJsonDocument copy(doc);
    if (!(copy == doc))
        std::abort();
    return 0;
}
