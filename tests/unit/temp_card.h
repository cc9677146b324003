// A fresh empty card for one test, made the host's "/B/" while it lives:
// the card of tests/support, with the host's card folder put back and its
// file faults cleared at the end.
#ifndef QBX_TESTS_UNIT_TEMP_CARD_H
#define QBX_TESTS_UNIT_TEMP_CARD_H

#include <cstdint>
#include <string>
#include <vector>

#include "../support/temp_card.h"
#include "host/HostApi.h"

class TempCard : public support::TempCard {
public:
    TempCard() : previous_(host::CardDir()) { host::SetCardDir(Root().string()); }
    ~TempCard() {
        host::ClearFileFaults();
        host::SetCardDir(previous_);
    }
    TempCard(const TempCard&) = delete;
    TempCard& operator=(const TempCard&) = delete;

    void WriteText(const std::string& name, const std::string& text) const { Write(name, text); }
    // The unit tests compare bytes.
    std::vector<uint8_t> Read(const std::string& name) const {
        const std::string bytes = support::TempCard::Read(name);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

private:
    std::string previous_;
};

#endif
