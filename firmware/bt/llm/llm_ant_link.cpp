// The release of the ANT link record: what the allocation took (its piconet slot,
// link index, link and link-manager records) goes back.
#include "bt_llm.h"
#include "llm_conndb.h"
#include "llm_link_jobs.h"
#include "sys_db.h"

void LLM_connDbReleaseAntLink(LLM_LinkRecord* link) {
  if (!link) return;
  const uint8_t index = link->link_index;
  uint8_t slot = LLM_INDEX_NONE;
  for (uint8_t s = 0; s < SYS_DB_PICONETS; ++s)
    if (link->piconet && SYS_DB_piconets[s] == link->piconet) slot = s;
  if (LLM_LmRecord* lm = link->lm) {
    lm->link = nullptr;
    link->lm = nullptr;
    LLM_connDbReleaseLmRecord(lm);
  }
  LLM_connDbFreeLink(link);
  if (index < LLM_LINK_COUNT) LLM_indexSetRelease(&LLM_linkIndexes, index);
  if (slot != LLM_INDEX_NONE) LLM_indexSetRelease(&LLM_piconetSlots, slot);
}
