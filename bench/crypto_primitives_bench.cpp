// Our MD5, CRC-32, Base64 and AES-256-CBC beside OpenSSL and zlib on the same 64 MiB buffer.
// Prints Google Benchmark's table, then each of ours as a ratio of its reference.
//
//   build/dev/bench/crypto_primitives_bench [--benchmark_min_time=1]

#include "crypto/aes.h"
#include "crypto/base64.h"
#include "crypto/crc32.h"
#include "crypto/md5.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

using namespace kalbrin;

namespace {

// 64 MiB is 67,108,864 bytes: a multiple of 8, so the fill loop in buffer() ends exactly at the
// end, and small enough for the int lengths that OpenSSL's calls take. A new size has to keep both
// properties.
constexpr qsizetype kSize = 64 << 20;

// The plain data shared by the cases, built on the first call and kept for the process. The fixed
// seed makes it the same in every run, so figures from two runs can be compared.
const QByteArray& buffer()
{
    static const QByteArray data = [] {
        QByteArray d(kSize, Qt::Uninitialized);
        std::mt19937_64 rng(42);
        for (qsizetype i = 0; i < kSize; i += 8) {
            const std::uint64_t v = rng();
            std::memcpy(d.data() + i, &v, 8);
        }
        return d;
    }();
    return data;
}

// The digits 0 to 9 repeated over 32 bytes, so byte 31 is '1' (31 % 10). Ours and OpenSSL must
// share this key and kIv, or they would not be doing the same work.
const TAESKey256 kKey = [] {
    TAESKey256 k;
    for (int i = 0; i < 32; ++i)
        k[i] = static_cast<std::uint8_t>('0' + i % 10);
    return k;
}();
// Steps of 7 from 0 to 105 (15 * 7), which stays within a byte.
const TAESBuffer kIv = [] {
    TAESBuffer v;
    for (int i = 0; i < 16; ++i)
        v[i] = static_cast<std::uint8_t>(i * 7);
    return v;
}();

// The encoded buffer, which both decoders read and whose size gives the room OpenSSL's encoder
// needs. It comes from our own encoder, so a change there also changes the input of the reference.
const QByteArray& base64Text()
{
    static const QByteArray text = TBase64::EncodeToAscii(buffer(), true);
    return text;
}

// Our own encryption of buffer(), read by all the decryption cases, so that ours, the table
// variant and OpenSSL work on identical input.
const QByteArray& cipherText()
{
    static const QByteArray c = EncryptAESCBC256(buffer(), kKey, kIv);
    return c;
}

// Turns the bytes of one iteration into the bytes_per_second counter that RatioReporter later
// picks up. A case that does not call this gets no row in the ratio table.
void done(benchmark::State& state, qsizetype bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void MD5_Ours(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MD5OfBytes(buffer()));
    done(state, kSize);
}

void MD5_OpenSSL(benchmark::State& state)
{
    // An MD5 digest is 16 bytes, so this array holds exactly what EVP_Digest writes.
    unsigned char out[16];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(buffer().constData(), kSize, out, &len, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    done(state, kSize);
}

void CRC32_Ours(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32(buffer()));
    done(state, kSize);
}

void CRC32_Zlib(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, reinterpret_cast<const Bytef*>(buffer().constData()), kSize));
    done(state, kSize);
}

void Base64Encode_Ours(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TBase64::EncodeToAscii(buffer(), true));
    done(state, kSize);
}

void Base64Encode_OpenSSL(benchmark::State& state)
{
    // EVP_EncodeBlock puts a NUL after the text and does not count it in its result, hence the
    // extra byte. The array is made before the loop, so its allocation is not timed.
    QByteArray out(base64Text().size() + 1, Qt::Uninitialized);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                 reinterpret_cast<const unsigned char*>(buffer().constData()),
                                                 static_cast<int>(kSize)));
    }
    done(state, kSize);
}

// Decoding throughput is counted in bytes of text read.
void Base64Decode_Ours(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TBase64::DecodeAscii(base64Text()));
    done(state, base64Text().size());
}

void Base64Decode_OpenSSL(benchmark::State& state)
{
    // EVP_DecodeBlock writes three bytes for every four characters, padding included. 67,108,864
    // bytes encode to 22,369,622 groups, which decode to 67,108,866 bytes, two more than kSize.
    QByteArray out(kSize + 3, Qt::Uninitialized);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                 reinterpret_cast<const unsigned char*>(base64Text().constData()),
                                                 static_cast<int>(base64Text().size())));
    }
    done(state, base64Text().size());
}

// Encrypts or decrypts the whole input in one pass with OpenSSL's default padding. The context and
// the output array are made anew on each call, so the timed loops include that cost.
QByteArray evpCbc(bool encrypt, const QByteArray& in)
{
    // Padding adds up to 16 bytes on encryption, and OpenSSL asks for up to a block of spare room
    // on decryption; 32 covers either.
    QByteArray out(in.size() + 32, Qt::Uninitialized);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int a = 0, b = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kKey.data(), kIv.data(), encrypt ? 1 : 0);
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &a,
                     reinterpret_cast<const unsigned char*>(in.constData()), static_cast<int>(in.size()));
    // Final must write after the a bytes that Update produced. On encryption it adds the padding
    // block, a full 16 bytes for our 64 MiB; on decryption it releases the last block, which
    // Update holds back until the padding can be removed.
    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + a, &b);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(a + b);
    return out;
}

void AESEncrypt_Ours(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(EncryptAESCBC256(buffer(), kKey, kIv));
    done(state, kSize);
}

void AESEncrypt_OpenSSL(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(evpCbc(true, buffer()));
    done(state, kSize);
}

void AESDecrypt_Ours(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(DecryptAESCBC256(cipherText(), kKey, kIv));
    done(state, cipherText().size());
}

// The same decryption as AESDecrypt_Ours with the AES instructions switched off. The switch
// outlives this function, so it has to be turned on again before returning, or later AES cases
// would be measured without the instructions too.
void AESDecrypt_OursTables(benchmark::State& state)
{
    SetAesInstructionsAllowed(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecryptAESCBC256(cipherText(), kKey, kIv));
    SetAesInstructionsAllowed(true);
    done(state, cipherText().size());
}

void AESDecrypt_OpenSSL(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(evpCbc(false, cipherText()));
    done(state, cipherText().size());
}

// The names registered here are the keys that main looks up in its pairs. Adding an argument or a
// per-case minimum time changes the reported name (MD5_Ours/64, for instance), and the pair would
// then drop out of the ratio table.
BENCHMARK(MD5_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(MD5_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(CRC32_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(CRC32_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Encode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Encode_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Decode_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(AESEncrypt_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(AESEncrypt_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(AESDecrypt_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(AESDecrypt_OursTables)->Unit(benchmark::kMillisecond);
BENCHMARK(AESDecrypt_OpenSSL)->Unit(benchmark::kMillisecond);

// Keeps each run's throughput so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> bytesPerSecond;
    // Stores the throughput, then lets the base class print the usual table. With repetitions, the
    // mean and median rows are passed over and the last repetition's figure replaces the earlier
    // ones.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                bytesPerSecond[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Keep freed 64 MiB blocks in the heap instead of returning them to the system, so that every
    // iteration (ours and the references alike) measures the work, not fresh page faults.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // The three inputs are built here, outside any timed loop; otherwise the first case to touch
    // one would pay for generating, encoding or encrypting 64 MiB.
    buffer();
    base64Text();
    cipherText();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // A target is the share of the reference's speed aimed at, and 0 means none. It is only
    // printed beside the ratio: missing it does not change the exit code.
    const struct {
        const char* ours;
        const char* reference;
        double target;
    } pairs[] = {
        {"MD5_Ours", "MD5_OpenSSL", 0.7},
        {"CRC32_Ours", "CRC32_Zlib", 0.5},
        {"Base64Encode_Ours", "Base64Encode_OpenSSL", 0},
        {"Base64Decode_Ours", "Base64Decode_OpenSSL", 0},
        {"AESEncrypt_Ours", "AESEncrypt_OpenSSL", 0},
        {"AESDecrypt_Ours", "AESDecrypt_OpenSSL", 0.25},
        {"AESDecrypt_OursTables", "AESDecrypt_OpenSSL", 0},
    };
    std::printf("\n%-24s %12s %12s %8s %8s\n", "ours vs reference", "ours MiB/s", "ref MiB/s", "ratio", "target");
    for (const auto& p : pairs) {
        const auto a = reporter.bytesPerSecond.find(p.ours);
        const auto b = reporter.bytesPerSecond.find(p.reference);
        // A --benchmark_filter may leave out either side of a pair, and then there is no ratio to
        // print.
        if (a == reporter.bytesPerSecond.end() || b == reporter.bytesPerSecond.end())
            continue;
        // A ratio above 1 means ours is faster. The target is cut to four characters, so 0.7 goes
        // from "0.700000" to "0.70"; the temporary string lives until printf returns, which keeps
        // its c_str() valid.
        std::printf("%-24s %12.0f %12.0f %8.2f %8s\n", p.ours, a->second / 1048576.0, b->second / 1048576.0,
                    a->second / b->second, p.target > 0 ? std::to_string(p.target).substr(0, 4).c_str() : "-");
    }
    benchmark::Shutdown();
    return 0;
}
