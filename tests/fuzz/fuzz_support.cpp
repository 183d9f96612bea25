/*
 * Holds what the inputs of one fuzzing process share: the working folder, one decoder context with
 * its output records, and the text of the shipped antenna files. fuzzSetUp has to come first,
 * because the file helpers use relative names and write into whatever folder is current. After it,
 * each input gets its bytes as a memory stream, a file or an antenna directory, or gets the shared
 * decoder initialised again. A failed set-up or fuzzWriteFile aborts the process, so a target does
 * not go on with a missing or partial file.
 */
#include "tests/fuzz/fuzz_support.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <utility>

#include "platform/antenna_data_library.h"
#include "platform/console.h"
#include "rawdata/expand_context.h"
#include "rawdata/library_control.h"
#include "rawdata/unpacked_records.h"
#include "tests/support/test_paths.h"

namespace {

// Output records of every slot the library fills, each its own heap object so that a write past
// a structure is caught.
struct Slots {
  std::unique_ptr<urec_header_t> header = std::make_unique<urec_header_t>();
  std::unique_ptr<urec_verbatim_t> verbatim = std::make_unique<urec_verbatim_t>();
  std::unique_ptr<urec5_t> r5 = std::make_unique<urec5_t>();
  std::unique_ptr<urec11_t> r11 = std::make_unique<urec11_t>();
  std::unique_ptr<urec12_t> r12 = std::make_unique<urec12_t>();
  std::unique_ptr<urec15_t> r15 = std::make_unique<urec15_t>();
  std::unique_ptr<urec16_t> r16 = std::make_unique<urec16_t>();
  std::unique_ptr<urec17_t> r17 = std::make_unique<urec17_t>();
  std::unique_ptr<urec19_t> r19 = std::make_unique<urec19_t>();
  std::unique_ptr<urec21_t> r21 = std::make_unique<urec21_t>();
  std::unique_ptr<urec25_t> r25 = std::make_unique<urec25_t>();
  std::unique_ptr<urec26_t> r26 = std::make_unique<urec26_t>();
  std::unique_ptr<urec27_t> r27 = std::make_unique<urec27_t>();
  std::unique_ptr<urec28_t> r28 = std::make_unique<urec28_t>();
  std::unique_ptr<urec29_t> r29 = std::make_unique<urec29_t>();
  std::unique_ptr<urec30_t> r30 = std::make_unique<urec30_t>();
  std::unique_ptr<urec31_t> r31 = std::make_unique<urec31_t>();
  std::unique_ptr<urec32_t> r32 = std::make_unique<urec32_t>();
  std::unique_ptr<urec40_t> r40 = std::make_unique<urec40_t>();
  std::unique_ptr<urec98_t> r98 = std::make_unique<urec98_t>();
  std::unique_ptr<urec99_t> r99 = std::make_unique<urec99_t>();

  // The context stores bare addresses and owns nothing, so the Slots object must live as long as
  // the context is used; fuzzDecoder keeps both static.
  void attach(j01_expand_t* ctx) {
    const std::pair<int, void*> table[] = {
        {SLOT_HEADER, header.get()}, {SLOT_VERBATIM, verbatim.get()}, {SLOT_REC5, r5.get()},
        {SLOT_REC11, r11.get()},     {SLOT_REC12, r12.get()},         {SLOT_REC15, r15.get()},
        {SLOT_REC16, r16.get()},     {SLOT_REC17, r17.get()},         {SLOT_REC19, r19.get()},
        {SLOT_REC21, r21.get()},     {SLOT_REC25, r25.get()},         {SLOT_REC26, r26.get()},
        {SLOT_REC27, r27.get()},     {SLOT_REC28, r28.get()},         {SLOT_REC29, r29.get()},
        {SLOT_REC30, r30.get()},     {SLOT_REC31, r31.get()},         {SLOT_REC32, r32.get()},
        {SLOT_REC40, r40.get()},     {SLOT_REC98, r98.get()},         {SLOT_REC99, r99.get()},
    };
    for (const auto& [slot, record] : table) ctx->rec_slots[slot] = record;
  }
};

std::string workFolder;

// A non-zero result stops the nftw walk, so the first entry that cannot be removed ends the
// clean-up.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void removeWorkFolder() {
  // FTW_DEPTH visits a folder after its contents, as remove takes only empty folders. FTW_PHYS
  // does not follow symbolic links, so a link is removed and not its target.
  if (!workFolder.empty()) nftw(workFolder.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void discardText(const char*, void*) {}
int endedInput(void*) { return -1; }

}  // namespace

void fuzzSetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  setConsoleSink(discardText, nullptr);
  setKeySource(endedInput, nullptr);
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tessio-fuzz-XXXXXX";
  // mkdtemp replaces the six X in place, so pattern holds the real folder name from here on.
  if (!mkdtemp(&pattern[0]) || chdir(pattern.c_str()) != 0) abort();  // never write elsewhere
  workFolder = pattern;
  // Registered after workFolder was constructed, so the handler runs before that string is
  // destroyed.
  atexit(removeWorkFolder);
}

FILE* fuzzStream(const uint8_t* data, size_t size) {
  // The stream reads the caller's buffer directly, so data must outlive it. The cast only
  // satisfies the signature: mode "rb" does not write.
  if (size == 0) return nullptr;
  return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

std::string fuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
  FILE* f = fopen(name, "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  // Buffered bytes may reach the file only here, so a full disk can first show as a failed close.
  if (fclose(f) != 0) abort();
  return name;
}

j01_expand_t* fuzzDecoder() {
  static auto ctx = std::make_unique<j01_expand_t>();
  static Slots slots;
  lib_open();
  expand_init(ctx.get());
  // Comes after expand_init, so the slot addresses stand whatever the initialisation does to the
  // context.
  slots.attach(ctx.get());
  return ctx.get();
}

bool fuzzAntennaDirectory(const char* keptName, const char* fuzzedName, const uint8_t* data,
                          size_t size) {
  static std::map<std::string, std::string> shipped;
  // Read from the source tree once per name and process, then served from memory.
  std::string& kept = shipped[keptName];
  if (kept.empty()) kept = readWholeFile(sourcePath(std::string("data/antenna/") + keptName));
  // Fails harmlessly from the second input on, when the folder already exists.
  mkdir("antenna", 0700);
  writeWholeFile(std::string("antenna/") + keptName, kept);
  fuzzWriteFile((std::string("antenna/") + fuzzedName).c_str(), data, size);
  // Drops what an earlier input loaded, so that AntOpen starts from the two files just written.
  antennaDataClose();
  return AntOpen("antenna") == 0;
}
