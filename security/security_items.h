// Users, groups, security identifiers and access entries as the security data file
// stores them; every class name below is part of the stored format.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/archive.h"
#include "security/security_list.h"

// Access levels: numbers only; 0 refuses, 8 grants everything.
inline constexpr uint32_t kNoAccess = 0;
inline constexpr uint32_t kFullAccess = 8;

// Digest of a password as kept in memory after loading (never the plain text).
using PasswordDigest = std::array<uint8_t, 32>;

// Base of the stored security items. Every record starts with its own version word 1; a
// higher version shows "This file is from a newer version" and abandons the load
// (platform::UserException). Damaged data throws platform::ArchiveException.
class CSecurityItem : public platform::ArchiveObject {
public:
    std::string_view GetArchiveClassName() const override { return "CSecurityItem"; }
    void Serialize(platform::Archive& ar) override;
    // The stored class name of this item.
    const char* GetClassName() const { return GetArchiveClassName().data(); }

protected:
    // Reads a record's version word and refuses a newer one; answers it.
    static uint32_t ReadItemVersion(platform::Archive& ar);
    static constexpr uint32_t kItemVersion = 1;
};

class CSecuritySID : public CSecurityItem {
public:
    static constexpr int kWordCount = 16;
    using Words = std::array<uint32_t, kWordCount>;

    CSecuritySID() = default;
    explicit CSecuritySID(const Words& words) : m_Words(words) {}
    std::string_view GetArchiveClassName() const override { return "CSecuritySID"; }
    void Serialize(platform::Archive& ar) override;

    void CopyFrom(const CSecuritySID& other) { m_Words = other.m_Words; }
    bool IsEqual(const CSecuritySID& other) const { return m_Words == other.m_Words; }
    const Words& GetWords() const { return m_Words; }
    Words& MutableWords() { return m_Words; }

private:
    Words m_Words{};
};

// One access entry: a user or group SID and the level granted to it.
class CSecurityAD : public CSecurityItem {
public:
    CSecurityAD() = default;
    CSecurityAD(const CSecuritySID& sid, uint32_t level) : m_Level(level) { m_Sid.CopyFrom(sid); }
    std::string_view GetArchiveClassName() const override { return "CSecurityAD"; }
    void Serialize(platform::Archive& ar) override;

    void SetSid(const CSecuritySID& sid) { m_Sid.CopyFrom(sid); }
    void SetAccessLevel(uint32_t level) { m_Level = level; }
    uint32_t GetAccessLevel() const { return m_Level; }
    const CSecuritySID& GetSid() const { return m_Sid; }
    CSecuritySID& MutableSid() { return m_Sid; }

private:
    uint32_t m_Level = kNoAccess;
    CSecuritySID m_Sid;
};

class CSecurityGroup : public CSecurityItem {
public:
    std::string_view GetArchiveClassName() const override { return "CSecurityGroup"; }
    void Serialize(platform::Archive& ar) override;
    const std::string& GetName() const { return m_name; }
    const std::string& GetDescription() const { return m_description; }
    const CSecuritySID& GetSid() const { return m_sid; }

    std::string m_name;
    std::string m_description;
    CSecuritySID m_sid;
};

using CSecuritySidList = CSecurityListOf<CSecuritySID>;

class CSecurityUser : public CSecurityItem {
public:
    std::string_view GetArchiveClassName() const override { return "CSecurityUser"; }
    void Serialize(platform::Archive& ar) override;
    const std::string& GetName() const { return m_login; }
    const std::string& GetDescription() const { return m_description; }
    const CSecuritySID& GetSid() const { return m_sid; }
    const CSecuritySidList& GetGroups() const { return m_groups; }

    // Whether `password` hashes to the stored digest (exact, case-sensitive).
    bool MatchesPassword(const std::string& password) const;
    // Replaces the password by its digest, wiping the plain text.
    void SetPassword(std::string& plain);
    const PasswordDigest& GetPasswordDigest() const { return m_PasswordDigest; }

    std::string m_login;
    std::string m_secondText;  // stored but not used
    std::string m_description;
    CSecuritySID m_sid;
    CSecuritySidList m_groups;

private:
    PasswordDigest m_PasswordDigest{};
};

// Access list of CSecurityAD entries with the level rules for a user.
class CSecurityACL : public CSecurityListOf<CSecurityAD> {
public:
    bool FindEntry(const CSecuritySID& sid, CSecurityAD** entry = nullptr) const;
    bool ContainsSid(const CSecuritySID& sid) const { return FindEntry(sid); }
    // The user's own entry when present, else the largest level among the user's groups (0 without any).
    uint32_t GetHighestLevel(const CSecurityUser& user) const;
    // The user's own entry when present, else the smallest level among the user's groups (8 without any).
    uint32_t GetLowestLevel(const CSecurityUser& user) const;
};

class CSecurityGL : public CSecurityListOf<CSecurityGroup> {
public:
    std::string GetNameBySid(const CSecuritySID& sid) const;
};

class CSecurityUL : public CSecurityListOf<CSecurityUser> {
public:
    // 0 accepted (*user set), 1 unknown login name, 2 wrong password. The first user with the
    // exact login name decides.
    int CheckLogin(const std::string& login, const std::string& password, const CSecurityUser** user) const;
    std::string GetNameBySid(const CSecuritySID& sid) const;
};

// Reads an object list of T into `list` (appending). Null elements are refused; a back
// reference to an item read earlier is taken as a copy, so no item ever has two owners.
template <class T>
void ReadSecurityList(platform::Archive& ar, CSecurityListOf<T>& list);
template <class T>
void WriteSecurityList(platform::Archive& ar, const CSecurityListOf<T>& list) {
    ar.WriteObjectList(list);
}

// The security item classes a file may hold (CSecuritySID, CSecurityAD, CSecurityGroup,
// CSecurityUser). Node and menu-permission files register these beside their own classes.
void RegisterSecurityArchiveClasses(platform::ArchiveClassRegistry& registry);

// Wipes a text that held a secret.
void WipeString(std::string& text);
