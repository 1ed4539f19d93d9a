#pragma once
// EverydayWords: the words too common in English to say by themselves that a passage is
// about what the user asked — "has", "part", "since", "more". A passage matched only on
// such words (or on the stop words of QueryTerms) is no moment, answer or brief passage;
// plain search still lists it, ranked low. Words the memory itself holds in a large
// share of its passages count as everyday too (MemoryStore::distinctiveTerms).
//
// A constant table; safe from any thread. Throws nothing.
#include <string_view>

namespace brell::EverydayWords {

// Whether the lower-cased word is an everyday word or a stop word.
bool contains(std::string_view word);

} // namespace brell::EverydayWords
