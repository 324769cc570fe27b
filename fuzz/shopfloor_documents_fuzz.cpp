// Shop-floor documents (.zsf) and the clipboard block of one machine from untrusted bytes (a
// document may come from anywhere). Every outcome is a document or a clean refusal, and what is
// accepted survives a save: written, read again and written once more, it gives the same bytes.
// The first byte chooses the reading: even, a document; odd, a machine block.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "platform/archive.h"
#include "platform/user_exception.h"
#include "shopfloor/shop_doc.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "shop-floor documents: %s\n", what);
    std::abort();
}

// Reads a document as opening a file does; false for a refusal.
bool Load(CShopDoc& document, std::span<const uint8_t> bytes) {
    try {
        auto ar = platform::Archive::ForLoading(bytes, CShopDoc::ShopClassRegistry());
        ar.SetDocument(&document);
        document.Serialize(ar);
        return true;
    } catch (const platform::ArchiveException&) {
    } catch (const platform::UserException&) {
    }
    return false;
}

std::vector<uint8_t> Save(CShopDoc& document) {
    auto ar = platform::Archive::ForStoring();
    document.Serialize(ar);
    return ar.TakeBuffer();
}

void CheckDocument(std::span<const uint8_t> bytes) {
    CShopDoc document;
    if (!Load(document, bytes))
        return;
    const std::vector<uint8_t> saved = Save(document);
    CShopDoc again;
    if (!Load(again, saved))
        Fail("a saved document is refused");
    if (again.GetMachineCount() != document.GetMachineCount())
        Fail("a saved document reads back with other machines");
    if (Save(again) != saved)
        Fail("a saved document does not save again unchanged");
}

void CheckMachineBlock(std::span<const uint8_t> bytes) {
    std::unique_ptr<CMachine> machine = CShopDoc::ReadMachineFromGlobal({bytes.begin(), bytes.end()});
    if (!machine)
        return;
    const std::vector<uint8_t> block = CShopDoc::CopyMachineToGlobal(*machine);
    std::unique_ptr<CMachine> again = CShopDoc::ReadMachineFromGlobal(block);
    if (!again)
        Fail("a copied machine block is refused");
    if (CShopDoc::CopyMachineToGlobal(*again) != block)
        Fail("a copied machine block does not copy again unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    if (data[0] % 2 == 0)
        CheckDocument(bytes);
    else
        CheckMachineBlock(bytes);
    return 0;
}
