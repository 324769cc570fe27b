#pragma once

// Scrambled storage of secrets (the schedule database password in the cell document) and the
// identity-GUID texts of nodes.
//
// The scrambled text is obfuscation, not encryption: its key is derived from the key text of the
// registry setting "ScramblerKey" (HKEY_CURRENT_USER "Software\Zorvanta\DNC"), whose default is a
// text built into the program. A site that sets its own key text protects its documents against
// anyone holding only the program; documents then read back only where the same key text is set.
// A key text holding a braced GUID is keyed by its first such GUID (as other installations read
// it); any other key text is keyed by a hash of the whole text.
//
// Stored text: a type byte (3 here; 2 and 1 are read), four salt bytes, two length bytes, then the
// scrambled bytes three at a time as four characters of a 64-character alphabet.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/guid.h"

class CGuidScrambler {
public:
    // The longest plain text whose stored form reads back.
    static constexpr size_t kMaxPlainLength = 185;
    // The key text used while the setting is missing or empty.
    static const char* const kDefaultKeyText;

    CGuidScrambler();

    // The type-3 stored text of `plain`. Throws std::length_error beyond kMaxPlainLength
    // characters (callers refuse such texts when they are entered).
    std::string ScrambleText(std::string_view plain);
    // The plain text; empty when the stored text is not well formed.
    std::string UnscrambleText(std::string_view stored);

    // A new identity GUID text (38 characters) from the system generator, else from a fallback.
    int CreateGuidText(char* out);
    int RecreateGuidText(char* out);
    std::string CreateGuidText();

    // Fallback GUIDs, unique but not random; used when the system generator fails.
    void MakeFallbackGuidA(uint8_t out[16]);
    void MakeFallbackGuidB(uint8_t out[16]);

private:
    void GetKey(int variant);
    void MixKeyStream(uint8_t* bytes, size_t count, const uint8_t header[6]) const;
    std::string UnscrambleOnce(int type, std::string_view body);
    std::string UnscrambleKeyed(int variant, std::string_view body);
    static std::string UnscrambleLegacy(std::string_view body);
    static std::string UnscrambleOlderLayout(std::string_view text);

    char m_TextArea[42];
    uint8_t m_GuidArea[16];
    uint8_t m_Key[32];
    uint8_t m_CachedVariant;
};
