// Archive speed: saving and loading a 50,000-node tree against a plain copy of the same bytes.
// The goal is a load or save within 20 times the plain read or write.
#include "platform/archive.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_folders.h"

namespace {

using platform::Archive;
using platform::ArchiveObject;

// Measures how fast a tree goes into an in-memory archive and back, beside a plain memory copy and
// a plain file read of the same bytes. MakeTree builds the nodes, Save turns them into a byte
// vector, and the load benchmark feeds such a vector to a new loading archive whose registry ties
// the stored class name to BenchNode. Serialize serves both directions, so its two branches must
// stay in step. Trees, bytes and registry are made before the timed loops.
class BenchNode : public ArchiveObject {
public:
    std::string name;
    std::string path;
    std::vector<std::unique_ptr<BenchNode>> children;
    std::string_view GetArchiveClassName() const override { return "CBenchNode"; }
    void Serialize(Archive& ar) override {
        if (ar.IsStoring()) {
            // The load branch reads in this same order; adding or dropping a field on one side
            // alone shifts all that follow.
            ar.WriteU32(1);
            ar.WriteString(name);
            ar.WriteString(path);
            // Leaves write their empty list too, because the load branch reads a list for every
            // node.
            ar.WriteObjectList(children);
        } else {
            // The value is dropped; the call moves past the leading number so that the name is
            // read from the right place.
            ar.ReadU32();
            name = ar.ReadString();
            path = ar.ReadString();
            children = ar.ReadOwnedObjectList<BenchNode>();
        }
    }
};

// 50 folders of 999 leaves each plus the root: 50,001 nodes.
std::unique_ptr<BenchNode> MakeTree() {
    auto root = std::make_unique<BenchNode>();
    root->name = "Root";
    for (int f = 0; f < 50; ++f) {
        auto folder = std::make_unique<BenchNode>();
        folder->name = "Folder " + std::to_string(f);
        for (int i = 0; i < 999; ++i) {
            auto leaf = std::make_unique<BenchNode>();
            leaf->name = "Program " + std::to_string(i);
            // Folder 3, leaf 7 gets /srv/nc/programs/folder3/O1007.nc; leaf names repeat from
            // folder to folder, paths do not.
            leaf->path = "/srv/nc/programs/folder" + std::to_string(f) + "/O" + std::to_string(1000 + i) + ".nc";
            folder->children.push_back(std::move(leaf));
        }
        root->children.push_back(std::move(folder));
    }
    return root;
}

std::vector<uint8_t> Save(BenchNode& root) {
    auto ar = Archive::ForStoring();
    ar.WriteObject(&root);
    return ar.TakeBuffer();
}

// The name must equal what GetArchiveClassName returns.
platform::ArchiveClassRegistry Registry() {
    platform::ArchiveClassRegistry r;
    r.Register<BenchNode>("CBenchNode");
    return r;
}

void BM_PlainCopy(benchmark::State& state) {
    auto root = MakeTree();
    const std::vector<uint8_t> bytes = Save(*root);
    for (auto _ : state) {
        // The vector zeroes its bytes before memcpy fills them, so the reference includes an
        // allocation and that zeroing.
        std::vector<uint8_t> copy(bytes.size());
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Reading the file's bytes the plain way, the reference for loading.
void BM_PlainFileRead(benchmark::State& state) {
    auto root = MakeTree();
    const std::string path = bench_support::TempPath("bench_archive.bin");
    // Written once, ahead of the loop, so that the loop times reading alone.
    platform::WriteFileAtomically(path, Save(*root));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::ReadWholeFile(path).data());
    std::remove(path.c_str());
}

void BM_Save50kNodes(benchmark::State& state) {
    auto root = MakeTree();
    size_t size = 0;
    for (auto _ : state)
        size = Save(*root).size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_Load50kNodes(benchmark::State& state) {
    auto root = MakeTree();
    const std::vector<uint8_t> bytes = Save(*root);
    const auto registry = Registry();
    for (auto _ : state) {
        auto ar = Archive::ForLoading(bytes, registry);
        auto loaded = ar.ReadOwnedObject<BenchNode>();
        benchmark::DoNotOptimize(loaded.get());
        state.PauseTiming();  // freeing the tree is not part of loading
        loaded.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_PlainCopy);
BENCHMARK(BM_PlainFileRead);
BENCHMARK(BM_Save50kNodes);
BENCHMARK(BM_Load50kNodes);

}  // namespace

BENCHMARK_MAIN();
