// JxString's text encryption, over JxCrypto.
#include "core/types/JxString.h"

#include "core/types/JxCrypto.h"

namespace jx {

JxString JxString::encryptAES(const JxString& key) const
{
    return detail::encryptAESText(*this, key);
}

JxString JxString::decryptAES(const JxString& key) const
{
    return detail::decryptAESText(*this, key);
}

} // namespace jx
