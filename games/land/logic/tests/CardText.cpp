/*
 * Turns short rank names into card bytes and back, so that tests can state hands as text. Each
 * word is split from its optional suit, looked up as a value or a joker byte, and packed as suit *
 * 16 + value. Printing uses the low four bits of a plain card, so suits are lost on the way back.
 * Sorting is left to CGameLogic::ArrangeCards, so sorted test hands depend on the code under test.
 */
#include "games/land/logic/tests/CardText.h"

#include "games/land/logic/GameLogic.h"

#include <map>
#include <sstream>
#include <stdexcept>

namespace landtest
{

namespace
{
int ValueOfName(const std::string& name)
{
    static const std::map<std::string, int> values = {
        {"A", 1}, {"2", 2},   {"3", 3},  {"4", 4},  {"5", 5},  {"6", 6},     {"7", 7},    {"8", 8},
        {"9", 9}, {"10", 10}, {"J", 11}, {"Q", 12}, {"K", 13}, {"sj", 0x4E}, {"bj", 0x4F}};
    const auto it = values.find(name);
    if (it == values.end())
        throw std::invalid_argument("unknown card name " + name);
    return it->second;
}
} // namespace

std::vector<LandCard> Cards(const std::string& text)
{
    std::istringstream in(text);
    std::string word;
    std::vector<LandCard> cards;
    std::map<int, int> nextSuit;
    while (in >> word)
    {
        int suit = -1;
        const auto slash = word.find('/');
        if (slash != std::string::npos)
        {
            suit = std::stoi(word.substr(slash + 1));
            word = word.substr(0, slash);
        }
        const int value = ValueOfName(word);
        // Joker entries are whole card bytes already, so a suit must not be added to them.
        if (value >= 0x4E)
        {
            cards.push_back(static_cast<LandCard>(value));
            continue;
        }
        if (suit < 0)
        {
            // try_emplace leaves an existing counter alone, so "5 5 5" takes suits 3, 2, 1 and
            // gives 0x35, 0x25, 0x15. An explicit suit does not move the counter.
            auto [it, inserted] = nextSuit.try_emplace(value, 3);
            suit = it->second--;
        }
        cards.push_back(static_cast<LandCard>(suit * 16 + value));
    }
    return cards;
}

std::vector<LandCard> Sorted(const std::string& text)
{
    std::vector<LandCard> cards = Cards(text);
    CGameLogic::ArrangeCards(cards.data(), static_cast<BYTE>(cards.size()));
    return cards;
}

std::string Names(const LandCard* cards, std::size_t count)
{
    static const char* const names[] = {"?", "A", "2", "3",  "4", "5", "6",
                                        "7", "8", "9", "10", "J", "Q", "K"};
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (i)
            out += ' ';
        if (cards[i] == LAND_SMALL_JOKER)
            out += "sj";
        else if (cards[i] == LAND_BIG_JOKER)
            out += "bj";
        else if ((cards[i] & 0x0F) <= 13)
            out += names[cards[i] & 0x0F];
        else
            out += "?";
    }
    return out;
}

} // namespace landtest
