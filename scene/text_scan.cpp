/*
 * Scans 8-bit and UTF-16 text for characters, bracketed or quoted spans, substrings and character
 * classes, with each scanner written once as a template over the character type. Every search ends
 * in the private FindIf helper, which walks forward from a start position and returns the first
 * index whose character matches, or -1. The copying scanners first locate a span with FindPair or
 * FindQuoted and then hand it to CopySpan. The explicit instantiations at the end supply the char
 * and char16_t versions that the header's declarations and its TextScanW_ pointers need.
 */
#include "scene/text_scan.h"

#include <algorithm>

namespace {

// Reads until a zero character, so text must be non-null and terminated; every caller checks for
// null before reaching it.
template <class C> int TerminatedLength(const C* text) {
  int n = 0;
  while (text[n] != C(0)) ++n;
  return n;
}

// A length of 0 or less means measure to the terminator, so an explicit length is never checked
// against the text's actual zero.
template <class C> int LengthOrTerminator(const C* text, int length) {
  return length > 0 ? length : TerminatedLength(text);
}

template <class C> bool InRange(C c, char first, char last) { return c >= C(first) && c <= C(last); }
template <class C> bool IsIdent(C c) { return InRange(c, 'A', 'Z') || InRange(c, 'a', 'z') || c == C('_'); }
template <class C> bool IsNumber(C c) { return InRange(c, '0', '9') || c == C('+') || c == C('-'); }
template <class C> bool IsWord(C c) { return IsIdent(c) || InRange(c, '0', '9'); }

// First position in [pos, length) whose character satisfies `match`, else -1.
template <class C, class Match> int FindIf(const C* text, int length, int pos, Match match) {
  // A null text or negative start gives -1 before anything is read; a start at or past length
  // gives -1 because the loop never runs.
  if (!text || pos < 0) return -1;
  for (int i = pos; i < length; ++i) {
    if (match(text[i])) return i;
  }
  return -1;
}

template <class C> bool InSet(const C* set, int setLength, C c) {
  for (int k = 0; k < setLength; ++k) {
    if (set[k] == c) return true;
  }
  return false;
}

template <class C>
C* CopySpan(int found, int span, C* buffer, const C* text, int capacity, int keepOpen, int keepClose) {
  // A null result covers no span found and an unbalanced pair or lone quote, since both leave span
  // at 0.
  if (found < 0 || span == 0 || !buffer) return nullptr;
  const int from = found + (keepOpen ? 0 : 1);
  // For "(abc)" found at 3 with span 5 and neither end kept, from is 4 and count is 3+5-1-4 = 3,
  // which copies "abc". The max with 0 keeps a negative count from reaching std::copy.
  int count = std::max(0, found + span - (keepClose ? 0 : 1) - from);
  if (capacity > 0) count = std::min(count, capacity);
  std::copy(text + from, text + from + count, buffer);
  // The zero goes at buffer[count] even when count equals capacity, so the buffer needs room for
  // capacity + 1 characters.
  buffer[count] = C(0);
  return buffer;
}

}  // namespace

template <class C> int TextScan_FindChar(C ch, const C* text, int length, int pos) {
  return FindIf(text, length, pos, [ch](C c) { return c == ch; });
}

template <class C> int TextScan_SkipChar(C ch, const C* text, int length, int pos) {
  return FindIf(text, length, pos, [ch](C c) { return c != ch; });
}

template <class C> int TextScan_FindPair(int* span, const C* text, int length, int pos, C open, C close) {
  if (span) *span = 0;
  const int start = TextScan_FindChar(open, text, length, pos);
  if (start < 0) return -1;
  // Depth counts from the first open, so "(a(b)c)" goes to depth 2, drops back to 1 at the inner
  // close and ends at the outer close with span 7.
  int depth = 0;
  for (int i = start; i < length; ++i) {
    if (text[i] == open) {
      ++depth;
    } else if (text[i] == close) {
      if (depth == 1) {
        if (span) *span = i - start + 1;
        break;
      }
      --depth;
    }
  }
  // The start is returned even when no matching close is found; only *span tells the caller
  // whether the pair is complete.
  return start;
}

template <class C> int TextScan_FindQuoted(int* span, const C* text, int length, int pos, C quote) {
  if (span) *span = 0;
  const int start = TextScan_FindChar(quote, text, length, pos);
  if (start < 0) return -1;
  // Quotes do not nest: the first quote after the opening one closes the span.
  const int end = TextScan_FindChar(quote, text, length, start + 1);
  if (end >= 0 && span) *span = end - start + 1;
  return start;
}

template <class C>
int TextScan_FindString(const C* text, int textLength, int pos, const C* pattern, int patternLength) {
  if (!text || !pattern || pos < 0) return -1;
  textLength = LengthOrTerminator(text, textLength);
  patternLength = LengthOrTerminator(pattern, patternLength);
  if (patternLength == 0) return -1;
  // A pattern longer than the remaining text makes the bound negative, so the loop never runs; for
  // "abcd" and "cd" the last start tried is 2, which matches.
  for (int i = pos; i <= textLength - patternLength; ++i) {
    if (std::equal(pattern, pattern + patternLength, text + i)) return i;
  }
  return -1;
}

template <class C> int TextScan_FindIdentStart(const C* text, int length, int pos) {
  // The explicit null check is needed because LengthOrTerminator would otherwise read through a
  // null pointer.
  return text ? FindIf(text, LengthOrTerminator(text, length), pos, IsIdent<C>) : -1;
}

template <class C> int TextScan_FindIdentEnd(const C* text, int length, int pos) {
  return text ? FindIf(text, LengthOrTerminator(text, length), pos, [](C c) { return !IsIdent(c); }) : -1;
}

template <class C> int TextScan_FindNumberStart(const C* text, int length, int pos) {
  return text ? FindIf(text, LengthOrTerminator(text, length), pos, IsNumber<C>) : -1;
}

template <class C> int TextScan_FindNumberEnd(const C* text, int length, int pos) {
  return text ? FindIf(text, LengthOrTerminator(text, length), pos, [](C c) { return !IsNumber(c); }) : -1;
}

template <class C> int TextScan_FindWordEnd(const C* text, int length, int pos) {
  return text ? FindIf(text, LengthOrTerminator(text, length), pos, [](C c) { return !IsWord(c); }) : -1;
}

template <class C> int TextScan_FindInSet(const C* set, int setLength, const C* text, int length, int pos) {
  if (!set || !text) return -1;
  setLength = LengthOrTerminator(set, setLength);
  return FindIf(text, LengthOrTerminator(text, length), pos, [&](C c) { return InSet(set, setLength, c); });
}

template <class C> int TextScan_FindNotInSet(const C* set, int setLength, const C* text, int end, int start) {
  if (!set || !text) return -1;
  setLength = LengthOrTerminator(set, setLength);
  return FindIf(text, LengthOrTerminator(text, end), start, [&](C c) { return !InSet(set, setLength, c); });
}

template <class C>
C* TextScan_CopyPair(int* start, int* span, C* buffer, const C* text, int capacity, int textLength, int pos,
                     C open, C close, int keepOpen, int keepClose) {
  int found = -1, length = 0;
  // The length is resolved before FindPair because FindPair uses its length as given and does not
  // measure to the terminator.
  if (text) found = TextScan_FindPair(&length, text, LengthOrTerminator(text, textLength), pos, open, close);
  // *start and *span are written even when no buffer is filled, so callers can still learn where
  // an unbalanced pair begins.
  if (start) *start = found;
  if (span) *span = length;
  return CopySpan(found, length, buffer, text, capacity, keepOpen, keepClose);
}

template <class C>
C* TextScan_CopyQuoted(int* start, int* span, C* buffer, const C* text, int capacity, int textLength, int pos,
                       C quote, int keepOpen, int keepClose) {
  int found = -1, length = 0;
  if (text) found = TextScan_FindQuoted(&length, text, LengthOrTerminator(text, textLength), pos, quote);
  if (start) *start = found;
  if (span) *span = length;
  return CopySpan(found, length, buffer, text, capacity, keepOpen, keepClose);
}

// The templates are defined only in this file, so every function the header declares must be
// instantiated here for each character type, or calls and the TextScanW_ pointers fail to link.
#define LUNEDRA_TEXT_SCAN_INSTANTIATE(C)                                                     \
  template int TextScan_FindChar<C>(C, const C*, int, int);                                  \
  template int TextScan_SkipChar<C>(C, const C*, int, int);                                  \
  template int TextScan_FindPair<C>(int*, const C*, int, int, C, C);                         \
  template int TextScan_FindQuoted<C>(int*, const C*, int, int, C);                          \
  template int TextScan_FindString<C>(const C*, int, int, const C*, int);                    \
  template int TextScan_FindIdentStart<C>(const C*, int, int);                               \
  template int TextScan_FindIdentEnd<C>(const C*, int, int);                                 \
  template int TextScan_FindNumberStart<C>(const C*, int, int);                              \
  template int TextScan_FindNumberEnd<C>(const C*, int, int);                                \
  template int TextScan_FindWordEnd<C>(const C*, int, int);                                  \
  template int TextScan_FindInSet<C>(const C*, int, const C*, int, int);                     \
  template int TextScan_FindNotInSet<C>(const C*, int, const C*, int, int);                  \
  template C* TextScan_CopyPair<C>(int*, int*, C*, const C*, int, int, int, C, C, int, int); \
  template C* TextScan_CopyQuoted<C>(int*, int*, C*, const C*, int, int, int, C, int, int);

LUNEDRA_TEXT_SCAN_INSTANTIATE(char)
LUNEDRA_TEXT_SCAN_INSTANTIATE(char16_t)
