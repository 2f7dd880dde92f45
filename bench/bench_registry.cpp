// The registry's cost grows with the size of the hive, not with the depth of
// its keys: a hive of deep keys is read, written and imported at the same
// speed per byte as a hive of flat keys, and a hive sixteen times larger
// takes sixteen times as long. A value read while the hive file is unchanged
// costs the same whatever the hive's size.
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/device.h"
#include "core/text.h"
#include "ratio.h"
#include "registry/hive.h"
#include "registry/hive_file.h"
#include "registry/registry_store.h"

namespace {

using sim::registry::Hive;

// `chains` chains of keys `depth` keys deep, each key with one value.
Hive MakeHive(int chains, int depth) {
    Hive hive;
    for (int c = 0; c < chains; ++c) {
        std::wstring path = L"Chain" + std::to_wstring(1000 + c);
        for (int d = 0; d < depth; ++d) {
            if (d) path += L"\\Level" + std::to_wstring(10 + d);
            bool created = false;
            hive.Create(path, &created).SetValue(L"Value", REG_DWORD, {1, 2, 3, 4});
        }
    }
    return hive;
}

const std::string& DeepHive() {
    static const std::string bytes = MakeHive(64, 64).Encode();
    return bytes;
}
const std::string& FlatHive() {
    static const std::string bytes = MakeHive(4096, 1).Encode();
    return bytes;
}
const std::string& LargeFlatHive() {
    static const std::string bytes = MakeHive(16 * 4096, 1).Encode();
    return bytes;
}

// Each iteration works through about as many bytes as the deep hive holds.
size_t Repeats(const std::string& hive) {
    return std::max<size_t>(1, (DeepHive().size() + hive.size() / 2) / hive.size());
}

void Decode(benchmark::State& state, const std::string& bytes, size_t repeats) {
    for (auto _ : state) {
        for (size_t i = 0; i < repeats; ++i) {
            Hive hive;
            benchmark::DoNotOptimize(Hive::Decode(bytes, &hive));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size() * repeats));
}

void BM_DecodeDeepHive(benchmark::State& state) {
    Decode(state, DeepHive(), 1);
}
void BM_DecodeFlatHive(benchmark::State& state) {
    Decode(state, FlatHive(), Repeats(FlatHive()));
}
// A hive sixteen times the flat one, read once, against the flat one read
// sixteen times.
void BM_DecodeLargeFlatHive(benchmark::State& state) {
    Decode(state, LargeFlatHive(), 1);
}
void BM_DecodeFlatHiveSixteenTimes(benchmark::State& state) {
    Decode(state, FlatHive(), 16);
}
BENCHMARK(BM_DecodeDeepHive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFlatHive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLargeFlatHive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFlatHiveSixteenTimes)->Unit(benchmark::kMillisecond);

// The hive's .reg text, and one value written through the registry calls
// with that hive on disk: each reads, changes and writes the whole hive.
void UseHive(const std::string& bytes) {
    std::filesystem::create_directories(sim::registry::HiveFile().parent_path());
    FILE* file = std::fopen(sim::registry::HiveFile().c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void Import(benchmark::State& state, const std::string& bytes, size_t repeats) {
    UseHive(bytes);
    std::string text = sim::registry::ExportCurrentUser();
    for (auto _ : state) {
        for (size_t i = 0; i < repeats; ++i) {
            UseHive(Hive().Encode());
            std::string error;
            if (!sim::registry::ImportText(text, &error)) state.SkipWithError(error.c_str());
        }
    }
}
void BM_ImportDeepHive(benchmark::State& state) {
    Import(state, DeepHive(), 1);
}
void BM_ImportFlatHive(benchmark::State& state) {
    Import(state, FlatHive(), Repeats(FlatHive()));
}
BENCHMARK(BM_ImportDeepHive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportFlatHive)->Unit(benchmark::kMillisecond);

void SetValue(benchmark::State& state, const std::string& bytes, size_t repeats) {
    UseHive(bytes);
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Chain1000", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    uint32_t value = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < repeats; ++i) {
            ++value;
            RegSetValueExW(key, L"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
        }
    }
    RegCloseKey(key);
}
void BM_SetValueInDeepHive(benchmark::State& state) {
    SetValue(state, DeepHive(), 1);
}
void BM_SetValueInFlatHive(benchmark::State& state) {
    SetValue(state, FlatHive(), Repeats(FlatHive()));
}
BENCHMARK(BM_SetValueInDeepHive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetValueInFlatHive)->Unit(benchmark::kMillisecond);

// A hive of at least `bytes`: the key read, then keys of one value each.
std::string HiveOfSize(size_t bytes) {
    Hive hive;
    bool created = false;
    hive.Create(L"Chain1000", &created).SetValue(L"Value", REG_DWORD, {1, 2, 3, 4});
    const size_t step = bytes / 8192 + 1;
    for (size_t n = 0;; n += step) {
        std::string encoded = hive.Encode();
        if (encoded.size() >= bytes) return encoded;
        for (size_t k = n; k < n + step; ++k) {
            hive.Create(L"Key" + std::to_wstring(100000 + k), &created)
                .SetValue(L"Value", REG_BINARY, std::vector<uint8_t>(16, 7));
        }
    }
}

void QueryValue(benchmark::State& state, size_t bytes) {
    static std::map<size_t, std::string> hives;
    auto [it, made] = hives.try_emplace(bytes);
    if (made) it->second = HiveOfSize(bytes);
    UseHive(it->second);
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, L"Chain1000", 0, 0, &key);
    for (auto _ : state) {
        DWORD value = 0, size = sizeof value;
        if (RegQueryValueExW(key, L"Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                             &size) != ERROR_SUCCESS) {
            state.SkipWithError("the value cannot be read");
        }
        benchmark::DoNotOptimize(value);
    }
    RegCloseKey(key);
}
void BM_QueryValueIn1MBHive(benchmark::State& state) {
    QueryValue(state, 1 << 20);
}
void BM_QueryValueIn1KBHive(benchmark::State& state) {
    QueryValue(state, 1 << 10);
}
BENCHMARK(BM_QueryValueIn1MBHive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryValueIn1KBHive)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/mirelo-bench-XXXXXX";
    std::filesystem::path home = mkdtemp(pattern);
    sim::device::Config config;
    config.home = home;
    sim::device::SetForTesting(config);
    int rc = bench::RunWithRatios(
        argc, argv,
        {{"BM_DecodeDeepHive", "BM_DecodeFlatHive", "reading a hive, deep keys / flat keys", 2.0},
         {"BM_DecodeLargeFlatHive", "BM_DecodeFlatHiveSixteenTimes",
          "reading a hive 16 times larger / the smaller one 16 times", 1.2},
         {"BM_QueryValueIn1MBHive", "BM_QueryValueIn1KBHive",
          "RegQueryValueExW, from a 1 MB hive / from a 1 KB hive", 2.0},
         {"BM_ImportDeepHive", "BM_ImportFlatHive", "reg-import, deep keys / flat keys", 2.0},
         {"BM_SetValueInDeepHive", "BM_SetValueInFlatHive",
          "RegSetValueExW, in a hive of deep keys / flat keys", 2.0}});
    std::filesystem::remove_all(home);
    return rc;
}
