#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace nimbar {

// The companion's short lines: persona key -> phase key -> lines, in order.
// Persona keys "thalen", "psych", "friend"; phase keys "pick", "ready",
// "focus", "pause", "break", "end". A line may hold "{t}" (the selected
// task's title) and "{s}" (its current step), left for the caller to fill.
// The same persona, phase and position holds the same sentence in both banks.
using SentenceBank = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// The Chinese bank and its English twin, built once on first use.
const SentenceBank& sentenceBank();
const SentenceBank& sentenceBankEn();

// The persona keys in the order the cat tab's picker lists them.
const std::vector<std::string>& personaKeys();

// The persona's display name and description in the interface language;
// any key outside the list (the empty one too) gives the "thalen" texts.
std::string personaName(std::string_view key);
std::string personaDescription(std::string_view key);

}  // namespace nimbar
