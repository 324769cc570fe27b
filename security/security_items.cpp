/*
 * Checks passwords, works out the access level a list gives a user, and reads and writes the
 * stored security records. Passwords are held and compared only as SHA-256 digests. For levels, an
 * entry for the user decides alone, and the groups count only without one. Each stored record
 * opens with a version word, which ReadItemVersion checks on loading before the fields follow in a
 * fixed order. ReadSecurityList builds the owning lists, also for the group SIDs inside a user.
 */
#include "security/security_items.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <type_traits>

#include "foundation/crypto.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"

namespace {

PasswordDigest DigestOf(const std::string& password) {
    PasswordDigest digest{};
    // Sha256 gets only a bare pointer, so the sizes must agree or it would write past the array.
    static_assert(std::tuple_size_v<Sha256Digest> == std::tuple_size_v<PasswordDigest>);
    Sha256(password.data(), password.size(), digest.data());
    return digest;
}

}  // namespace

// Overwrites before clearing, because clear() only resets the length and leaves the characters in
// memory.
void WipeString(std::string& text) {
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
    text.clear();
    text.shrink_to_fit();
}

// CRYPTO_memcmp takes the same time wherever the digests differ, so timing does not tell how much
// matched.
bool CSecurityUser::MatchesPassword(const std::string& password) const {
    PasswordDigest entered = DigestOf(password);
    const bool equal = CRYPTO_memcmp(entered.data(), m_PasswordDigest.data(), entered.size()) == 0;
    OPENSSL_cleanse(entered.data(), entered.size());
    return equal;
}

// Takes the caller's string by reference in order to wipe it; it is empty afterwards.
void CSecurityUser::SetPassword(std::string& plain) {
    m_PasswordDigest = DigestOf(plain);
    WipeString(plain);
}

// The first match wins. `entry` may be null, stays untouched when nothing matches, and otherwise
// points to an element the list still owns.
bool CSecurityACL::FindEntry(const CSecuritySID& sid, CSecurityAD** entry) const {
    for (const auto& ad : *this) {
        if (ad->GetSid().IsEqual(sid)) {
            if (entry)
                *entry = ad.get();
            return true;
        }
    }
    return false;
}

// The user's own entry wins even when it is lower: own level 1 beside a group level 3 gives 1.
// Without any matching entry the answer is kNoAccess.
uint32_t CSecurityACL::GetHighestLevel(const CSecurityUser& user) const {
    CSecurityAD* own = nullptr;
    if (FindEntry(user.GetSid(), &own))
        return own->GetAccessLevel();
    uint32_t highest = kNoAccess;
    for (const auto& group : user.GetGroups()) {
        CSecurityAD* entry = nullptr;
        if (FindEntry(*group, &entry))
            highest = std::max(highest, entry->GetAccessLevel());
    }
    return highest;
}

// Own level 3 beside a group level 1 gives 3. Groups without an entry do not count, and with no
// matching entry at all the answer is kFullAccess, the opposite of GetHighestLevel.
uint32_t CSecurityACL::GetLowestLevel(const CSecurityUser& user) const {
    CSecurityAD* own = nullptr;
    if (FindEntry(user.GetSid(), &own))
        return own->GetAccessLevel();
    uint32_t lowest = kFullAccess;
    for (const auto& group : user.GetGroups()) {
        CSecurityAD* entry = nullptr;
        if (FindEntry(*group, &entry))
            lowest = std::min(lowest, entry->GetAccessLevel());
    }
    return lowest;
}

std::string CSecurityGL::GetNameBySid(const CSecuritySID& sid) const {
    for (const auto& group : *this)
        if (group->GetSid().IsEqual(sid))
            return group->GetName();
    return {};
}

// Names are compared exactly, case included. The first user of that name decides: after a wrong
// password no later namesake is tried.
int CSecurityUL::CheckLogin(const std::string& login, const std::string& password, const CSecurityUser** user) const {
    for (const auto& candidate : *this) {
        if (candidate->GetName() != login)
            continue;
        if (!candidate->MatchesPassword(password))
            return 2;
        if (user)
            *user = candidate.get();
        return 0;
    }
    return 1;
}

std::string CSecurityUL::GetNameBySid(const CSecuritySID& sid) const {
    for (const auto& user : *this)
        if (user->GetSid().IsEqual(sid))
            return user->GetName();
    return {};
}

// ---- Stored records ---------------------------------------------------------------------------

namespace {

constexpr char kNewerVersionText[] = "This file is from a newer version";

// A back reference names an object read earlier, which already has an owner, while a list must own
// its elements. SIDs and access entries are therefore copied; a repeated user or group is refused
// as damage.
template <class T>
std::unique_ptr<T> CopyOfBackReference(const T& original) {
    if constexpr (std::is_same_v<T, CSecuritySID>) {
        return std::make_unique<CSecuritySID>(original.GetWords());
    } else if constexpr (std::is_same_v<T, CSecurityAD>) {
        return std::make_unique<CSecurityAD>(original.GetSid(), original.GetAccessLevel());
    } else {
        (void)original;
        throw platform::ArchiveException(platform::ArchiveException::Cause::kBadIndex,
                                         "security list: a user or group appears twice");
    }
}

}  // namespace

// Must be the first read of a record. Older versions pass; a newer one is shown to the user and
// ends the whole load, since the length of its fields is unknown.
uint32_t CSecurityItem::ReadItemVersion(platform::Archive& ar) {
    const uint32_t version = ar.ReadU32();
    platform::RefuseImpossibleVersion(version, "record");
    if (version > kItemVersion) {
        MessageBoxRequest box;
        box.text = kNewerVersionText;
        box.type = MB_OK | MB_ICONEXCLAMATION;
        CurrentUserInterface().ShowMessageBox(box);
        WriteTraceTextInt("Security: %s (record version %d)", kNewerVersionText, static_cast<int>(version));
        throw platform::UserException();
    }
    return version;
}

void CSecurityItem::Serialize(platform::Archive&) {}

void CSecuritySID::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU32(kItemVersion);
        for (uint32_t word : m_Words)
            ar.WriteU32(word);
        return;
    }
    ReadItemVersion(ar);
    for (uint32_t& word : m_Words)
        word = ar.ReadU32();
}

// The SID is embedded by a direct call, with its own version word: version, level, SID version,
// SID words.
void CSecurityAD::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU32(kItemVersion);
        ar.WriteU32(m_Level);
    } else {
        ReadItemVersion(ar);
        m_Level = ar.ReadU32();
    }
    m_Sid.Serialize(ar);
}

void CSecurityGroup::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU32(kItemVersion);
        ar.WriteString(m_name);
        ar.WriteString(m_description);
    } else {
        ReadItemVersion(ar);
        m_name = ar.ReadString();
        m_description = ar.ReadString();
    }
    m_sid.Serialize(ar);
}

// The reads must keep this order, as the strings carry no names to tell them apart.
void CSecurityUser::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        // Only the security administrator writes users; the plain password is not kept here.
        throw platform::ArchiveException(platform::ArchiveException::Cause::kWrongMode,
                                         "security users are never stored by this program");
    }
    ReadItemVersion(ar);
    m_login = ar.ReadString();
    m_secondText = ar.ReadString();
    m_description = ar.ReadString();
    std::string password = ar.ReadString();
    SetPassword(password);  // wipes the plain text
    m_sid.Serialize(ar);
    // Groups are held as SIDs, not as links to CSecurityGroup, so access checks match them by
    // value.
    ReadSecurityList(ar, m_groups);
}

// Appends to `list`; when it throws, the elements read so far stay there, so ParseDataFile reads
// into a set it can drop.
template <class T>
void ReadSecurityList(platform::Archive& ar, CSecurityListOf<T>& list) {
    const uint32_t count = ar.ReadCount(2);
    for (uint32_t i = 0; i < count; ++i) {
        platform::ArchiveObjectRef<T> ref = ar.ReadObject<T>();
        // Refused here because the look-ups dereference each element without a test.
        if (ref.IsNull())
            throw platform::ArchiveException(platform::ArchiveException::Cause::kBadData,
                                             "security list: null element");
        list.AddTail(ref.IsBackReference() ? CopyOfBackReference(*ref.object) : std::move(ref.owned));
    }
}

// The template body is visible only in this file, so each element type needed elsewhere must be
// instantiated here.
template void ReadSecurityList(platform::Archive&, CSecurityListOf<CSecuritySID>&);
template void ReadSecurityList(platform::Archive&, CSecurityListOf<CSecurityAD>&);
template void ReadSecurityList(platform::Archive&, CSecurityListOf<CSecurityGroup>&);
template void ReadSecurityList(platform::Archive&, CSecurityListOf<CSecurityUser>&);

// These names are matched with the class tags in stored files, so they must stay even if a C++
// class is renamed.
void RegisterSecurityArchiveClasses(platform::ArchiveClassRegistry& registry) {
    registry.Register<CSecuritySID>("CSecuritySID");
    registry.Register<CSecurityAD>("CSecurityAD");
    registry.Register<CSecurityGroup>("CSecurityGroup");
    registry.Register<CSecurityUser>("CSecurityUser");
}
