/*
 * Keeps one process-wide pointer to the current model set: it starts at the built-in tables, and
 * replacing it affects only what later calls to the getter return.
 */
#include "vfd_models.h"

namespace {

const VfdModelSet kBuiltin = {
    {vfFaceModelTable, vfFaceModelTableyaw60, vfFaceModelTableyawn60, vfFaceModelTableRoll30,
     vfFaceModelTableRolln30},
    {vfSmallFaceSparseModelTable, vfFaceSparseModelTableyaw60, vfFaceSparseModelTableyawn60,
     vfFaceSparseModelTableRoll30, vfFaceSparseModelTableRolln30}};

const VfdModelSet* g_models = &kBuiltin;

}  // namespace

extern "C" {

const VfdModelSet* vfdCurrentModelSet(void) { return g_models; }

void vfdSetModelSetForTesting(const VfdModelSet* set) { g_models = set ? set : &kBuiltin; }

}  // extern "C"
