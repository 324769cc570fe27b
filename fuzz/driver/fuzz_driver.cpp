// A bounded mutation driver for LLVMFuzzerTestOneInput targets, for toolchains without
// libFuzzer. It replays every file of the corpus folders given on the command line, then
// mutates them (bit flips, byte changes, cuts, splices, repeated blocks) until the time is up.
// Usage: NAME_fuzz [--seconds N] [--seed S] CORPUS_DIR... | FILE...
// Its seed is printed before the first run, so a failure can be repeated with --seed. An input
// that ends the process (abort, a fatal signal, a sanitizer report) is first written to
// "<program>-failing-<seed>.bin" in $VEXA_FUZZ_KEEP_DIR or the current folder.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Loads the corpus into memory, replays it in order, then feeds random mutations of it to the
// target until the deadline. Run publishes the current input in globals so that the signal handler
// or the sanitizer's callback can write it to a file while the process is dying. The file's path
// must therefore be built by InstallKeeper, once the seed is known and before the first Run. The
// sequence of mutations depends on the seed and on the order of the corpus, while the clock
// decides only how far it gets.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Weak, so the address is null when no sanitizer runtime is linked in; InstallKeeper tests it
// before calling.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

using Bytes = std::vector<uint8_t>;

// The input being run and where it goes if it ends the process; read from a signal handler.
const uint8_t* volatile g_currentData = nullptr;
volatile size_t g_currentSize = 0;
char g_keepPath[4096];
volatile sig_atomic_t g_kept = 0;

// Runs inside a signal handler, so it keeps to plain system calls and a path formatted beforehand;
// allocating or using stdio here could deadlock or fault again.
void KeepCurrentInput() {
    if (g_kept || g_currentData == nullptr)
        return;
    // Set before any work, so a second fatal signal, or the sanitizer callback following a signal,
    // does not truncate and rewrite the file.
    g_kept = 1;
    const int fd = ::open(g_keepPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    size_t done = 0;
    // write may take fewer bytes than asked: if 60 of 100 go out, the next call offers the
    // remaining 40. An error or a zero result ends the loop and leaves a shorter file.
    while (done < g_currentSize) {
        const ssize_t n = ::write(fd, g_currentData + done, g_currentSize - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    static const char kSaid[] = "fuzz: the failing input is kept in ";
    if (::write(STDERR_FILENO, kSaid, sizeof kSaid - 1) < 0 ||
        ::write(STDERR_FILENO, g_keepPath, std::strlen(g_keepPath)) < 0 || ::write(STDERR_FILENO, "\n", 1) < 0)
        return;
}

// Restores the default action and raises the signal again, so the process still ends with the
// original signal and its parent sees the real cause.
void OnFatalSignal(int signal) {
    KeepCurrentInput();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void InstallKeeper(const char* program, uint64_t seed) {
    const char* folder = std::getenv("VEXA_FUZZ_KEEP_DIR");
    std::string name = std::filesystem::path(program).filename().string();
    // A missing or empty variable means the current folder. Program "build/archive_fuzz" with seed
    // 7 gives "./archive_fuzz-failing-7.bin".
    std::snprintf(g_keepPath, sizeof g_keepPath, "%s/%s-failing-%llu.bin", folder && *folder ? folder : ".",
                  name.c_str(), static_cast<unsigned long long>(seed));
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        ::signal(signal, &OnFatalSignal);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(&KeepCurrentInput);
}

void Run(const Bytes& input) {
    g_currentData = input.data();
    g_currentSize = input.size();
    LLVMFuzzerTestOneInput(input.data(), input.size());
    // Cleared after the run, so a fault between runs does not save an input that had already
    // passed.
    g_currentData = nullptr;
}

void AddFile(const std::filesystem::path& path, std::vector<Bytes>& corpus) {
    std::ifstream in(path, std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void LoadCorpus(const std::string& arg, std::vector<Bytes>& corpus) {
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(arg, ec))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        // Directory iteration has no fixed order, and mutation picks corpus entries by index, so
        // without sorting the same seed could give different inputs.
        std::sort(files.begin(), files.end());
        for (const auto& f : files)
            AddFile(f, corpus);
    } else if (std::filesystem::is_regular_file(arg, ec)) {
        AddFile(arg, corpus);
    }
}

// Applies one to four random edits to a copy of base. The corpus must not be empty, because the
// splice case takes a remainder by its size; main makes sure of that.
Bytes Mutate(const Bytes& base, const std::vector<Bytes>& corpus, std::mt19937_64& rng) {
    Bytes out = base;
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        // Gives an index below the current size, or 0 for an empty buffer, which only the
        // inserting cases make use of.
        const auto pos = [&] { return out.empty() ? 0 : static_cast<size_t>(rng() % out.size()); };
        switch (rng() % 7) {
        case 0:
            if (!out.empty())
                out[pos()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1:
            if (!out.empty()) {
                static const uint8_t interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
                out[pos()] = interesting[rng() % sizeof interesting];
            }
            break;
        case 2:
            // The new length is below the old one, so a cut drops at least one byte and may drop
            // all.
            if (!out.empty())
                out.resize(pos());
            break;
        case 3: out.insert(out.begin() + static_cast<long>(pos()), static_cast<uint8_t>(rng())); break;
        case 4:
            if (!out.empty())
                out.erase(out.begin() + static_cast<long>(pos()));
            break;
        case 5: {
            const Bytes& other = corpus[rng() % corpus.size()];
            if (!other.empty()) {
                const size_t from = rng() % other.size();
                // Keeps the slice inside other: with 10 bytes and from at 7, len is 1 to 3, so
                // from + len is at most 10.
                const size_t len = 1 + rng() % (other.size() - from);
                const size_t at = pos();
                out.insert(out.begin() + static_cast<long>(at), other.begin() + static_cast<long>(from),
                           other.begin() + static_cast<long>(from + len));
            }
            break;
        }
        default:
            if (out.size() >= 4) {  // overwrite a 32-bit word with a boundary value
                static const uint32_t words[] = {0, 1, 0x7FFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x10000};
                const uint32_t w = words[rng() % (sizeof words / sizeof words[0])];
                // The last start that leaves room for four bytes is size - 4; a 4-byte buffer
                // gives a remainder by 1, hence 0.
                const size_t at = rng() % (out.size() - 3);
                std::memcpy(out.data() + at, &w, 4);
            }
            break;
        }
    }
    // Caps a mutated input at 1,048,576 bytes, since splices can make it grow; replayed corpus
    // files are not cut.
    if (out.size() > (1u << 20))
        out.resize(1u << 20);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    uint64_t seed = std::random_device{}();
    std::vector<Bytes> corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else
            LoadCorpus(arg, corpus);
    }
    std::printf("fuzz: %s seed %llu (repeat with --seed %llu)\n", argv[0], static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed));
    // Flushed now because a process killed by a signal loses buffered output, and the seed with
    // it.
    std::fflush(stdout);
    InstallKeeper(argv[0], seed);
    for (const Bytes& input : corpus)
        Run(input);
    // One empty entry gives Mutate something to start from when no corpus was loaded. It is added
    // after the replay, so it is not run unmutated.
    if (corpus.empty())
        corpus.emplace_back();

    std::mt19937_64 rng(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        // The clock is read once per 64 runs, so the last batch may finish past the deadline. With
        // --seconds 0 the corpus is only replayed.
        for (int batch = 0; batch < 64; ++batch, ++runs) {
            const Bytes input = Mutate(corpus[rng() % corpus.size()], corpus, rng);
            Run(input);
        }
    }
    std::printf("fuzz: seed %llu, %zu corpus inputs, %llu mutated runs, no fault\n",
                static_cast<unsigned long long>(seed), corpus.size(), static_cast<unsigned long long>(runs));
    return 0;
}
