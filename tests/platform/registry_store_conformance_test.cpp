// The behaviour every registry backend must share, run against each of them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "platform/registry_store.h"
#include "platform/result_codes.h"
#include "registry_test_key.h"
#include "support/temp_dir.h"

namespace {

using platform::RegistryNamedValue;
using platform::RegistryRoot;
using platform::RegistryStore;
using platform::RegistryValue;
using platform::RegistryValueType;

// Pairs a label with a factory. The suite passes each row of kBackends to gtest as a parameter, so
// a new backend needs just one more row to face all the tests below.
struct Backend {
    const char* name;
    std::function<std::shared_ptr<RegistryStore>(const std::string& folder)> make;
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// Backend. Without it gtest would print the parameter as raw bytes.
void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

const Backend kBackends[] = {
    {"Memory", [](const std::string&) { return platform::MakeMemoryRegistryStore(); }},
    {"File",
     [](const std::string& folder) {
         return platform::MakeFileRegistryStore({folder + "/HKCU.reg", folder + "/HKLM.reg"});
     }},
};

// gtest builds a new fixture for each test and backend, so SetUp gives each run its own folder and
// store. The tests rely on that: several begin by expecting kKey to be absent.
class RegistryConformance : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override { store_ = GetParam().make(folder_.Path()); }

    // Declared before store_ because members are destroyed in reverse order: the fixture lets go
    // of the store first and the folder after it.
    test_support::ScopedTempDir folder_;
    std::shared_ptr<RegistryStore> store_;
};

using platform_test::kKey;

// Writes the whole table before reading any of it back, so a value that disturbs another one shows
// up.
TEST_P(RegistryConformance, EveryValueTypeRoundTrips) {
    ASSERT_EQ(store_->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
    // The rows aim at what a store that keeps text could lose: quotes, backslashes, line breaks,
    // bytes outside ASCII, control characters in a name, and binary data holding 0x00 and 0x0A.
    // Empty text, empty binary and the empty name are valid too.
    const std::vector<std::pair<std::string, RegistryValue>> cases = {
        {"Text", RegistryValue::String("Hello \"quoted\" C:\\path\\ line\nnext\ttab")},
        {"Empty", RegistryValue::String("")},
        {"Utf8", RegistryValue::String("M\xC3\xBCller \xE2\x82\xAC")},
        {"Dword", RegistryValue::Dword(0xDEADBEEF)},
        {"DwordZero", RegistryValue::Dword(0)},
        {"Qword", RegistryValue::Qword(0x0123456789ABCDEFull)},
        {"Binary", RegistryValue::Binary({0x00, 0xFF, 0x10, 0x0A})},
        {"EmptyBinary", RegistryValue::Binary({})},
        {"", RegistryValue::String("the default value")},
        {"Control \x01 name", RegistryValue::String(std::string("\x01\x7f", 2))},
    };
    for (const auto& [name, value] : cases) {
        ASSERT_EQ(store_->WriteValue(RegistryRoot::CurrentUser, kKey, name, value), platform::kErrorSuccess) << name;
    }
    for (const auto& [name, value] : cases) {
        RegistryValue read;
        ASSERT_EQ(store_->ReadValue(RegistryRoot::CurrentUser, kKey, name, read), platform::kErrorSuccess) << name;
        EXPECT_EQ(read, value) << name;
    }
    std::vector<RegistryNamedValue> listed;
    ASSERT_EQ(store_->EnumerateValues(RegistryRoot::CurrentUser, kKey, listed), platform::kErrorSuccess);
    ASSERT_EQ(listed.size(), cases.size());
    // Enumeration must follow the order of writing, not the alphabet: Text comes before Empty, and
    // the unnamed value stays ninth.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(listed[i].name, cases[i].first);
}

// These checks use RegistryValue alone and leave store_ untouched. In the raw form text carries
// its closing zero, so two characters give three bytes.
TEST_P(RegistryConformance, RawBytesFollowTheSystemLayout) {
    EXPECT_EQ(RegistryValue::String("ab").RawBytes(), (std::vector<uint8_t>{'a', 'b', 0}));
    // Integers are laid out lowest byte first. A Qword fills eight bytes however small it is, so
    // 0x0102 becomes 2, 1 and six zeros.
    EXPECT_EQ(RegistryValue::Dword(0x01020304).RawBytes(), (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(RegistryValue::Qword(0x0102).RawBytes(), (std::vector<uint8_t>{2, 1, 0, 0, 0, 0, 0, 0}));
    // The typed getters do not convert between text and numbers, so callers must handle an empty
    // optional.
    EXPECT_EQ(RegistryValue::Dword(7).AsString(), std::nullopt);
    EXPECT_EQ(RegistryValue::String("7").AsDword(), std::nullopt);
    // The length of 8 is passed because the constructor from a plain literal would stop at the
    // zero. AsString ends at that zero, leaving the three letters before it.
    EXPECT_EQ(RegistryValue::String(std::string("cut\0here", 8)).AsString(), "cut");
}

TEST_P(RegistryConformance, NamesIgnoreCaseAndKeepTheirCase) {
    ASSERT_EQ(store_->CreateKey(RegistryRoot::CurrentUser, "Software\\Zorvanta\\DNC"), platform::kErrorSuccess);
    ASSERT_EQ(store_->WriteValue(RegistryRoot::CurrentUser, "SOFTWARE\\zorvanta\\dnc", "VerboseLog",
                                 RegistryValue::String("ON")),
              platform::kErrorSuccess);
    // The value name matches in other case too, so this replaces ON with OFF instead of adding a
    // second value.
    ASSERT_EQ(store_->WriteValue(RegistryRoot::CurrentUser, "software\\ZORVANTA\\Dnc", "VERBOSELOG",
                                 RegistryValue::String("OFF")),
              platform::kErrorSuccess);

    RegistryValue read;
    ASSERT_EQ(store_->ReadValue(RegistryRoot::CurrentUser, kKey, "verboselog", read), platform::kErrorSuccess);
    EXPECT_EQ(read.AsString(), "OFF");
    std::vector<RegistryNamedValue> listed;
    ASSERT_EQ(store_->EnumerateValues(RegistryRoot::CurrentUser, "software\\zorvanta\\dnc", listed),
              platform::kErrorSuccess);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "VerboseLog");  // the first spelling stays
    std::vector<std::string> subKeys;
    ASSERT_EQ(store_->EnumerateSubKeys(RegistryRoot::CurrentUser, "SOFTWARE", subKeys), platform::kErrorSuccess);
    // Sub keys are listed one level deep, so DNC does not appear, and in the spelling given to
    // CreateKey.
    EXPECT_EQ(subKeys, std::vector<std::string>{"Zorvanta"});
}

TEST_P(RegistryConformance, KeysExistWithoutValuesAndWithTheirParents) {
    bool created = false;
    EXPECT_FALSE(store_->KeyExists(RegistryRoot::CurrentUser, kKey));
    ASSERT_EQ(store_->CreateKey(RegistryRoot::CurrentUser, kKey, &created), platform::kErrorSuccess);
    EXPECT_TRUE(created);
    // Creating a key that exists is a success. The flag still holds true from the first call, so
    // CreateKey has to write false to it and not just leave it alone.
    ASSERT_EQ(store_->CreateKey(RegistryRoot::CurrentUser, "software\\zorvanta\\DNC", &created),
              platform::kErrorSuccess);
    EXPECT_FALSE(created);
    EXPECT_TRUE(store_->KeyExists(RegistryRoot::CurrentUser, kKey));
    EXPECT_TRUE(store_->KeyExists(RegistryRoot::CurrentUser, "Software\\Zorvanta"));
    // Empty path parts are dropped: the leading, doubled and trailing backslashes leave just
    // Software and Zorvanta.
    EXPECT_TRUE(store_->KeyExists(RegistryRoot::CurrentUser, "\\Software\\\\Zorvanta\\"));
    EXPECT_TRUE(store_->KeyExists(RegistryRoot::CurrentUser, ""));  // the root
    EXPECT_FALSE(store_->KeyExists(RegistryRoot::LocalMachine, kKey));
    EXPECT_FALSE(store_->KeyExists(RegistryRoot::CurrentUser, "Software\\Zorvanta\\DNC\\Ports"));
}

TEST_P(RegistryConformance, MissingKeysAndValuesReportNotFound) {
    RegistryValue value;
    // A missing key and a missing value give the same code, as the second read after CreateKey
    // shows. A caller that must tell them apart has to ask KeyExists.
    EXPECT_EQ(store_->ReadValue(RegistryRoot::CurrentUser, kKey, "x", value), platform::kErrorFileNotFound);
    EXPECT_EQ(store_->WriteValue(RegistryRoot::CurrentUser, kKey, "x", RegistryValue::Dword(1)),
              platform::kErrorFileNotFound);
    EXPECT_FALSE(store_->KeyExists(RegistryRoot::CurrentUser, kKey));  // a failed write makes no key
    ASSERT_EQ(store_->CreateKey(RegistryRoot::CurrentUser, kKey), platform::kErrorSuccess);
    EXPECT_EQ(store_->ReadValue(RegistryRoot::CurrentUser, kKey, "x", value), platform::kErrorFileNotFound);
    EXPECT_EQ(store_->DeleteValue(RegistryRoot::CurrentUser, kKey, "x"), platform::kErrorFileNotFound);
    std::vector<std::string> names;
    EXPECT_EQ(store_->EnumerateSubKeys(RegistryRoot::CurrentUser, "Nowhere", names), platform::kErrorFileNotFound);
    EXPECT_EQ(store_->DeleteKey(RegistryRoot::CurrentUser, "Nowhere"), platform::kErrorFileNotFound);
    // A line break in a key name is refused, while a value name may hold the control character
    // 0x01, as the round trip test shows.
    EXPECT_EQ(store_->CreateKey(RegistryRoot::CurrentUser, "Bad\nName"), platform::kErrorInvalidParameter);
}

TEST_P(RegistryConformance, DeleteValueAndKeyTree) {
    ASSERT_EQ(store_->CreateKey(RegistryRoot::CurrentUser, "A\\B\\C"), platform::kErrorSuccess);
    // The siblings B x and B0 guard the edges of the delete below. A space (0x20) and a 0 (0x30)
    // sort before the backslash (0x5C), so in plain byte order both full paths fall between A\B
    // and A\B\C. Deleting by a bare prefix or a sorted range would take them too.
    ASSERT_EQ(store_->CreateKey(RegistryRoot::CurrentUser, "A\\B x"), platform::kErrorSuccess);
    ASSERT_EQ(store_->CreateKey(RegistryRoot::CurrentUser, "A\\B0"), platform::kErrorSuccess);
    ASSERT_EQ(store_->WriteValue(RegistryRoot::CurrentUser, "A\\B", "v", RegistryValue::Dword(1)),
              platform::kErrorSuccess);
    ASSERT_EQ(store_->WriteValue(RegistryRoot::CurrentUser, "A", "keep", RegistryValue::Dword(2)),
              platform::kErrorSuccess);
    ASSERT_EQ(store_->DeleteValue(RegistryRoot::CurrentUser, "a\\b", "V"), platform::kErrorSuccess);
    RegistryValue value;
    EXPECT_EQ(store_->ReadValue(RegistryRoot::CurrentUser, "A\\B", "v", value), platform::kErrorFileNotFound);

    std::vector<std::string> names;
    ASSERT_EQ(store_->EnumerateSubKeys(RegistryRoot::CurrentUser, "A", names), platform::kErrorSuccess);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "B x", "B0"}));  // case-insensitive name order

    ASSERT_EQ(store_->DeleteKey(RegistryRoot::CurrentUser, "a\\b"), platform::kErrorSuccess);
    EXPECT_FALSE(store_->KeyExists(RegistryRoot::CurrentUser, "A\\B\\C"));
    EXPECT_FALSE(store_->KeyExists(RegistryRoot::CurrentUser, "A\\B"));
    EXPECT_TRUE(store_->KeyExists(RegistryRoot::CurrentUser, "A\\B x"));
    EXPECT_TRUE(store_->KeyExists(RegistryRoot::CurrentUser, "A\\B0"));
    EXPECT_EQ(store_->ReadValue(RegistryRoot::CurrentUser, "A", "keep", value), platform::kErrorSuccess);
    // The empty path names the root, which KeyExists reports as present but DeleteKey refuses to
    // remove.
    EXPECT_EQ(store_->DeleteKey(RegistryRoot::CurrentUser, ""), platform::kErrorInvalidParameter);
}

TEST_P(RegistryConformance, RootsAreSeparate) {
    ASSERT_EQ(store_->CreateKey(RegistryRoot::LocalMachine, "SOFTWARE\\Zorvanta\\Paths"), platform::kErrorSuccess);
    ASSERT_EQ(store_->WriteValue(RegistryRoot::LocalMachine, "SOFTWARE\\Zorvanta\\Paths", "Paths",
                                 RegistryValue::String("/var/log/")),
              platform::kErrorSuccess);
    RegistryValue value;
    // A store that dropped the root from its lookup would find the value here as well.
    EXPECT_EQ(store_->ReadValue(RegistryRoot::CurrentUser, "SOFTWARE\\Zorvanta\\Paths", "Paths", value),
              platform::kErrorFileNotFound);
    ASSERT_EQ(store_->ReadValue(RegistryRoot::LocalMachine, "software\\zorvanta\\paths", "PATHS", value),
              platform::kErrorSuccess);
    EXPECT_EQ(value.AsString(), "/var/log/");
}

TEST_P(RegistryConformance, KeyScopeOpensOnlyExistingKeys) {
    // The constructor opens and does not create. After a failure the object can still be asked:
    // OpenResult keeps the reason, while ReadValue answers kErrorInvalidHandle.
    platform::KeyScope missing(RegistryRoot::CurrentUser, kKey, store_);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.OpenResult(), platform::kErrorFileNotFound);
    RegistryValue value;
    EXPECT_EQ(missing.ReadValue("x", value), platform::kErrorInvalidHandle);

    auto created = platform::KeyScope::Create(RegistryRoot::CurrentUser, kKey, store_);
    ASSERT_TRUE(created.IsOpen());
    EXPECT_TRUE(created.WasCreated());
    ASSERT_EQ(created.WriteValue("Font Size", RegistryValue::String("12")), platform::kErrorSuccess);

    // Opened while created is still alive, so a written value must be visible through a second
    // scope at once.
    platform::KeyScope reopened(RegistryRoot::CurrentUser, "software\\zorvanta\\dnc", store_);
    ASSERT_TRUE(reopened.IsOpen());
    ASSERT_EQ(reopened.ReadValue("font size", value), platform::kErrorSuccess);
    EXPECT_EQ(value.AsString(), "12");
    EXPECT_FALSE(platform::KeyScope::Create(RegistryRoot::CurrentUser, kKey, store_).WasCreated());
}

// Without this the TEST_P bodies would not run. The lambda puts the label into the test name, as
// in Backends/RegistryConformance.RootsAreSeparate/File, so labels must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backends, RegistryConformance, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

}  // namespace
