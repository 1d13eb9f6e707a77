/*
 * Gives fixed English texts for engine error codes and patch moments, and builds an error report
 * in a caller's char buffer. The append helpers share a cursor and a remaining count. Each writes
 * its text with a terminator and moves the cursor onto that terminator, so the next append
 * overwrites it. FormatErrorInfoBlockText drives them with the file name and message items of an
 * error block.
 */
#include "interfaces/errors/error_texts.h"

#include <cstring>
#include <string>

#include "core/platform/platform.h"

// Unknown codes give an empty text rather than null.
const char* GetErrorExplanation(int error) {
  switch (error) {
    case kKswBadParameter:
      return "Bad parameter";
    case kKswIoError:
      return "IO Error";
    case kKswNoMemory:
      return "Memory error";
    case kKswChecksumMismatch:
      return "Bad checksum";
    case kKswFileNotFound:
      return "File not found";
    case kKswStopped:
      return "Stop requested by user";
    default:
      return "";
  }
}

const char* GetPatchErrorMomentText(int moment) {
  switch (moment) {
    case kPatchMomentOpening:
      return "Error when opening .ksw file";
    case kPatchMomentReadingArchive:
      return "Error on reading .ksw file";
    case kPatchMomentContent:
      return "Error on .ksw content file";
    case kPatchMomentReadingSource:
      return "Error on reading source file";
    case kPatchMomentSourceMismatch:
      return "Mismatch source file error";
    case kPatchMomentExtracting:
      return "Error on Extracting patch";
    default:
      return "";
  }
}

int AppendTextToBuffer(char** cursor, int32_t* remaining, const char* text) {
  if (!cursor || !*cursor || !remaining || !text) return 0;
  const size_t length = std::strlen(text);
  // One byte must stay free beyond the terminator. With 6 bytes left, "abcd" fits (the cursor
  // moves 4 and 2 remain), but "abcde" is refused and nothing is written.
  if (*remaining <= 0 || length + 1 >= static_cast<size_t>(*remaining)) return 0;
  std::memcpy(*cursor, text, length + 1);
  *cursor += length;
  *remaining -= static_cast<int32_t>(length);
  return 1;
}

int AppendWideTextToBuffer(char** cursor, int32_t* remaining, const char16_t* text) {
  if (!cursor || !*cursor || !remaining || !text || *remaining <= 0) return 0;
  // Converted aside first, so that a text that does not fit leaves no partial bytes behind.
  const size_t limit = static_cast<size_t>(*remaining);
  std::string converted(limit, '\0');
  const size_t written = ksw::plat::WideToAnsi(text, converted.data(), limit);
  // A zero result is taken as a failed conversion. Unlike the narrow append, a text whose
  // terminator fills the last byte is accepted.
  if (written == 0 || written > limit) return 0;
  std::memcpy(*cursor, converted.data(), written);  // written counts the terminator
  *cursor += written - 1;
  *remaining -= static_cast<int32_t>(written - 1);
  return 1;
}

void CopyErrorText(const char* message, char* buffer, int32_t capacity) {
  if (!message || !buffer || capacity <= 0) return;
  const size_t length = std::strlen(message);
  // A message that does not fit is not cut; the buffer receives an empty string instead.
  if (length < static_cast<size_t>(capacity)) {
    std::memcpy(buffer, message, length + 1);
  } else {
    buffer[0] = 0;
  }
}

namespace {

// An item's UTF-16 text, bounded by the item's recorded size (a block from elsewhere may lack the
// terminator); empty when the block has no such item.
bool ItemText(const ErrorInfoBlock* block, uint32_t tag, std::u16string* out) {
  const void* data = nullptr;
  uint32_t size = 0;
  if (!GetErrorInfoItemByTag(block, tag, &data, &size) || !data) return false;
  const auto* text = static_cast<const char16_t*>(data);
  size_t n = 0;
  while (n < size / 2 && text[n]) ++n;
  out->assign(text, n);
  return true;
}

}  // namespace

int FormatErrorInfoBlockText(const ErrorInfoBlock* block, char* buffer, int32_t capacity) {
  if (!block) {
    if (buffer && capacity > 0) buffer[0] = 0;
    return 1;
  }
  // The results of the appends are ignored. A part that does not fit is dropped, later smaller
  // parts may still be written, and the result is 1 anyway.
  if (!buffer || capacity < 32) return 0;
  char* cursor = buffer;
  int32_t remaining = capacity;
  buffer[0] = 0;
  AppendTextToBuffer(&cursor, &remaining, "error detected : ");
  std::u16string text;
  if (ItemText(block, kErrorItemFileName, &text)) {
    AppendTextToBuffer(&cursor, &remaining, "filename : ");
    AppendWideTextToBuffer(&cursor, &remaining, text.c_str());
    AppendTextToBuffer(&cursor, &remaining, "\n");
  }
  if (ItemText(block, kErrorItemMessage, &text)) {
    AppendTextToBuffer(&cursor, &remaining, "message : ");
    AppendWideTextToBuffer(&cursor, &remaining, text.c_str());
    AppendTextToBuffer(&cursor, &remaining, "\n");
  }
  return 1;
}
