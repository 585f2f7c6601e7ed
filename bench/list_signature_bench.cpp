// The cost of signed file lists at 100,000 entries, for the release notes of that feature:
//
//   list_signature_bench [ENTRIES]
//
// prints, as medians of 9 runs, the milliseconds that qz-publish needs to sign a list (building
// the signed text and signing it) and that a launcher built with list keys adds to reading one
// (building the text and verifying the signature), for Ed25519 and ECDSA P-256, beside the
// milliseconds of reading the list itself and of the signed text's digest, which both need; and
// reading and verifying a list that carries a key statement (the second tier: the statement checked
// under a root key, then the list under the key it names) beside reading and verifying one of the
// single tier, in the same run, with their ratio.
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "format/key_statement.h"
#include "format/list_key.h"
#include "format/list_signature.h"
#include "format/manifest_json.h"
#include "format/strict_reader.h"
#include "update/list_trust.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class Work>
double time_ms(Work work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class Work>
double median_ms(Work work) {
  std::vector<double> times;
  for (int run = 0; run < 9; ++run) times.push_back(time_ms(work));
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The medians of 9 runs of each, taken in turn, so that a load that comes and goes on the machine
// weighs on both alike.
template <class WorkA, class WorkB>
std::pair<double, double> median_ms_side_by_side(WorkA a, WorkB b) {
  std::vector<double> times_a, times_b;
  for (int run = 0; run < 9; ++run) {
    times_a.push_back(time_ms(a));
    times_b.push_back(time_ms(b));
  }
  std::sort(times_a.begin(), times_a.end());
  std::sort(times_b.begin(), times_b.end());
  return {times_a[times_a.size() / 2], times_b[times_b.size() / 2]};
}

qz::Manifest sample_list(std::size_t entries) {
  std::mt19937_64 random(7);
  qz::Manifest list{"1.0", {}, {}};
  const char* hex = "0123456789abcdef";
  for (std::size_t i = 0; i < entries; ++i) {
    std::string digest(64, '0');
    for (char& c : digest) c = hex[random() % 16];
    list.files.push_back(
        {"data/folder" + std::to_string(i / 1000) + "/file" + std::to_string(i) + ".bin",
         random() % 4'000'000, digest});
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t entries = argc > 1 ? std::stoul(argv[1]) : 100'000;
  const qz::Manifest list = sample_list(entries);
  for (const char* kind : {"Ed25519", "ECDSA P-256"}) {
    EVP_PKEY* raw = kind[0] == 'E' && kind[1] == 'd'
                        ? EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")
                        : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    const qz::ListKey key = *qz::list_key(raw);
    std::string value;
    const double sign = median_ms([&] {
      value = *qz::sign_list_digest(key, qz::signed_list_digest(qz::ListKind::Game, list, 1));
    });
    const std::string json =
        qz::manifest_json(list, qz::ListSignature{key.id, 1, value, std::nullopt});
    const qz::Manifest read = *qz::parse_manifest(json);
    const std::vector<qz::ListKey> keys{key};
    const double read_ms = median_ms([&] { (void)qz::parse_manifest(json); });
    const double verify = median_ms([&] {
      if (!qz::verified_signature(qz::ListKind::Game, read, keys, 0).has_value()) std::abort();
    });
    const double digest =
        median_ms([&] { (void)qz::signed_list_digest(qz::ListKind::Game, read, 1); });
    std::printf(
        "%s, %zu entries (%.1f MB of JSON): sign %.1f ms, verify %.1f ms (the signed "
        "text's digest %.1f ms of it), reading the list %.1f ms\n",
        kind, entries, json.size() / 1e6, sign, verify, digest, read_ms);

    const qz::ListKey root = *qz::list_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    const qz::KeyStatement statement = *qz::sign_key_statement(root, 1, std::nullopt, {key});
    const std::string stated_value = *qz::sign_list_digest(
        key, qz::signed_list_digest(qz::ListKind::Game, list, 1, std::nullopt, statement.epoch));
    const std::string stated_json = qz::manifest_json(
        list, qz::ListSignature{key.id, 1, stated_value, std::nullopt}, &statement);
    const std::vector<qz::ListKey> roots{root};
    const auto [one_tier, two_tiers] = median_ms_side_by_side(
        [&] {
          const qz::Manifest taken = *qz::parse_manifest(json);
          if (!qz::verified_signature(qz::ListKind::Game, taken, keys, 0).has_value()) {
            std::abort();
          }
        },
        [&] {
          const qz::Manifest taken = *qz::parse_manifest(stated_json);
          const auto stated = qz::trusted_statement(taken, roots, 0);
          if (!stated.has_value() ||
              !qz::verified_signature(qz::ListKind::Game, taken, stated->keys, 0, stated->epoch)
                   .has_value()) {
            std::abort();
          }
        });
    std::printf(
        "%s, %zu entries: reading and verifying a list with a key statement %.1f ms, "
        "without %.1f ms (%.3f times)\n",
        kind, entries, two_tiers, one_tier, two_tiers / one_tier);
  }
  return 0;
}
