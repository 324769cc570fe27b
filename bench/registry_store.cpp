// Registry file cost: reading a key of many values (linear, not quadratic, in the values), one
// write to a large file, and many small writes one by one against the same writes in one batch;
// then a file as a whole: reading and saving a file of many sibling keys (both linear in the keys),
// and the heap a file takes once read, per byte of the file.
#include "platform/registry_store.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "bench/bench_folders.h"
#include "platform/registry_file_format.h"

namespace {

using platform::RegistryRoot;
using platform::RegistryValue;

std::string FileWithValues(int count) {
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Bench]\n";
    for (int i = 0; i < count; ++i)
        text += "\"Value" + std::to_string(i) + "\"=\"" + std::to_string(i * 7) + "\"\n";
    return text;
}

void BM_ParseOneKey(benchmark::State& state) {
    const std::string text = FileWithValues(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::ParseRegistryFile(text, RegistryRoot::CurrentUser, nullptr));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseOneKey)->RangeMultiplier(4)->Range(1000, 64000)->Complexity();

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = bench_support::TempPath("vexa-bench-registry-XXXXXX");
        path_ = mkdtemp(pattern.data()) != nullptr ? pattern : bench_support::TempPath("");
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

void BM_WriteOneValue(benchmark::State& state) {
    ScratchFolder folder;
    auto store = platform::MakeFileRegistryStore({folder.Path() + "/HKCU.reg", folder.Path() + "/HKLM.reg"});
    platform::RegistryWriteBatch fill(RegistryRoot::CurrentUser, store);
    fill.CreateKey("Software\\Bench");
    for (int i = 0; i < state.range(0); ++i)
        fill.WriteValue("Software\\Bench", "Value" + std::to_string(i), RegistryValue::Dword(static_cast<uint32_t>(i)));
    fill.Commit();
    uint32_t n = 0;
    for (auto _ : state)
        store->WriteValue(RegistryRoot::CurrentUser, "Software\\Bench", "Changing", RegistryValue::Dword(++n));
}
BENCHMARK(BM_WriteOneValue)->Arg(100)->Arg(8000)->Unit(benchmark::kMillisecond);

// 100 column widths and window positions, as the window program saves them when it closes.
void BM_HundredWrites(benchmark::State& state) {
    ScratchFolder folder;
    auto store = platform::MakeFileRegistryStore({folder.Path() + "/HKCU.reg", folder.Path() + "/HKLM.reg"});
    store->CreateKey(RegistryRoot::CurrentUser, "Software\\Bench\\Workspace");
    const bool batched = state.range(0) != 0;
    uint32_t n = 0;
    for (auto _ : state) {
        ++n;
        if (batched) {
            platform::RegistryWriteBatch batch(RegistryRoot::CurrentUser, store);
            for (int i = 0; i < 100; ++i)
                batch.WriteValue("Software\\Bench\\Workspace", "Column" + std::to_string(i),
                                 RegistryValue::Dword(n + i));
            batch.Commit();
        } else {
            for (int i = 0; i < 100; ++i)
                store->WriteValue(RegistryRoot::CurrentUser, "Software\\Bench\\Workspace", "Column" + std::to_string(i),
                                  RegistryValue::Dword(n + i));
        }
    }
    state.SetLabel(batched ? "one batch" : "one by one");
}
BENCHMARK(BM_HundredWrites)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A store over folder whose user file holds `text`, already read once, so a round measures only
// what it writes.
std::shared_ptr<platform::RegistryStore> StoreReadFrom(const ScratchFolder& folder, const std::string& text) {
    const std::string file = folder.Path() + "/HKCU.reg";
    std::ofstream(file) << text;
    auto store = platform::MakeFileRegistryStore({file, folder.Path() + "/HKLM.reg"});
    RegistryValue ignored;
    store->ReadValue(RegistryRoot::CurrentUser, "Software\\Bench", "x", ignored);
    return store;
}

// What the window program's close writes (the toolbars' values, the recent files and the
// workspace, each its own write) into a file of `count` values in one key, under one hold as the
// close takes it (second argument 1: linear in the file, one write of it) or without (0).
void BM_CloseIntoOneKeyOfManyValues(benchmark::State& state) {
    ScratchFolder folder;
    const auto store = StoreReadFrom(folder, FileWithValues(static_cast<int>(state.range(0))));
    uint32_t n = 0;
    for (auto _ : state) {
        ++n;
        std::optional<platform::RegistryWriteHold> hold;
        if (state.range(1) != 0)
            hold.emplace(store);
        store->CreateKey(RegistryRoot::CurrentUser, "Software\\Bench\\Toolbars");
        for (int i = 0; i < 6; ++i)
            store->WriteValue(RegistryRoot::CurrentUser, "Software\\Bench\\Toolbars", "Bar" + std::to_string(i),
                              RegistryValue::Dword(n + i));
        platform::RegistryWriteBatch batch(RegistryRoot::CurrentUser, store);
        for (int i = 0; i < 4; ++i)
            batch.WriteValue("Software\\Bench", "Value" + std::to_string(i), RegistryValue::Dword(n + i));
        batch.Commit();
        store->WriteValue(RegistryRoot::CurrentUser, "Software\\Bench", "Workspace", RegistryValue::Dword(n));
        if (hold && hold->Release() != platform::kErrorSuccess)
            state.SkipWithError("the close's write failed");
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CloseIntoOneKeyOfManyValues)
    ->Args({75000, 1})
    ->Args({150000, 1})
    ->Args({300000, 1})
    ->Args({300000, 0})
    ->Unit(benchmark::kMillisecond);

// A file of `count` sibling keys without values, as a user's copy-and-paste might make it.
std::string FileWithSiblingKeys(int count) {
    std::string text = "REGEDIT4\n\n";
    for (int i = 0; i < count; ++i)
        text += "[HKEY_CURRENT_USER\\Software\\Bench\\Key" + std::to_string(i) + "]\n";
    return text;
}

void BM_ReadSiblingKeys(benchmark::State& state) {
    const std::string text = FileWithSiblingKeys(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::ParseRegistryFile(text, RegistryRoot::CurrentUser, nullptr));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadSiblingKeys)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(150000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// What the window program saves at its close (the workspace's options and documents, one batch)
// into a file of many sibling keys: the file is read once, then each round is one save.
void BM_SaveAmongSiblingKeys(benchmark::State& state) {
    ScratchFolder folder;
    const auto store = StoreReadFrom(folder, FileWithSiblingKeys(static_cast<int>(state.range(0))));
    uint32_t n = 0;
    for (auto _ : state) {
        ++n;
        platform::RegistryWriteBatch batch(RegistryRoot::CurrentUser, store);
        batch.CreateKey("Software\\Bench\\Workspace\\Options");
        for (int i = 0; i < 10; ++i)
            batch.WriteValue("Software\\Bench\\Workspace\\Options", "Option" + std::to_string(i),
                             RegistryValue::Dword(n + i));
        if (batch.Commit() != platform::kErrorSuccess)
            state.SkipWithError("the save failed");
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SaveAmongSiblingKeys)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(150000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// The heap a file holds once read (its tree and its lines), per byte of the file: 0 the deepest
// keys with the longest names the limits allow (40 keys of 512 levels of 255 characters, 5 MB),
// 1 150,000 sibling keys (6.6 MB), 2 200,000 short values in one key (4.5 MB).
void BM_HeapOfAFile(benchmark::State& state) {
    std::string text;
    if (state.range(0) == 0) {
        const std::string level(platform::kRegistryMaxKeyNameLength, 'n');
        text = "REGEDIT4\n";
        for (int key = 0; key < 40; ++key) {
            text += "[HKEY_CURRENT_USER\\k" + std::to_string(key);
            for (size_t depth = 1; depth < platform::kRegistryMaxKeyDepth; ++depth)
                text += "\\" + level;
            text += "]\n\"v\"=\"x\"\n";
        }
    } else if (state.range(0) == 1) {
        text = FileWithSiblingKeys(150000);
    } else {
        text = FileWithValues(200000);
    }
    size_t held = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        const auto parsed = platform::ParseRegistryFile(text, RegistryRoot::CurrentUser, nullptr);
        held = mallinfo2().uordblks - before;
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["heap_MB"] = static_cast<double>(held) / 1e6;
    state.counters["heap_per_byte"] = static_cast<double>(held) / static_cast<double>(text.size());
    state.SetLabel(state.range(0) == 0 ? "deep keys" : state.range(0) == 1 ? "sibling keys" : "values of one key");
}
BENCHMARK(BM_HeapOfAFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
