// Registry file cost: reading a key of many values (linear, not quadratic, in the values), one
// write to a large file, and many small writes one by one against the same writes in one batch.
#include "platform/registry_store.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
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

}  // namespace

BENCHMARK_MAIN();
