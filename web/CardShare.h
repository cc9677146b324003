// Tabs of one site share the card in the browser's storage as programs
// share a card folder (web/CardShare.cpp).
#ifndef QBX_WEB_CARDSHARE_H
#define QBX_WEB_CARDSHARE_H

namespace web {

// Whether the run's card is the stored one, which other tabs may change.
void ShareCard(bool shared);

}  // namespace web

#endif
