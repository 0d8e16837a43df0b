// s-t flow graph over array indices and its maximum flow (two search trees
// grown from the terminals, augmentation and adoption of orphans).
#ifndef FACELIB_SEGMENT_MATTING_VMSK_FLOWGRAPH_H
#define FACELIB_SEGMENT_MATTING_VMSK_FLOWGRAPH_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VMSK_FLOW_MAX_NODES = 81920 };

typedef struct FlowNode {
  int32_t first;   // first link leaving the node, -1 for none
  int32_t parent;  // link to the parent; -1 free, -2 child of a terminal, -3 orphan
  int32_t next;    // next in its active queue; -1 inactive; itself when last
  int32_t dist;
  int32_t trCap;  // > 0 toward the source, < 0 toward the sink
  int32_t ts;
  uint8_t flags;  // bit 0: sink tree
} FlowNode;

typedef struct FlowLink {
  int32_t head;
  int32_t next;
  int32_t sister;
  int32_t rCap;
} FlowLink;

typedef struct NodePtr {
  int64_t node;
  struct NodePtr* next;
} NodePtr;

typedef struct FlowGraph {
  int32_t nodeCount;  // also counts refused additions
  int32_t linkCount;  // two per edge; also counts refused edges
  FlowNode* nodes;
  FlowLink* links;
  int32_t nodeMax1;  // node capacity + 1
  int32_t linkMax;
  int32_t nextFirst, nextLast;
  int32_t curFirst, curLast;
  int32_t time;
  int32_t flow;
  NodePtr* orphanFirst;
  NodePtr* orphanLast;
  NodePtr* freeNodePtr;
  NodePtr* blocks;
  // Set when a node or an edge was refused for want of room, or an index was
  // outside the graph: such a graph is not solved.
  int32_t overflow;
} FlowGraph;

int32_t vfvideomskd_Alloc_Fgraph(MMemMgr mem, FlowGraph* graph, int32_t nodeMax, int32_t linkMax);
int32_t vfvideomskd_Add_Node(FlowGraph* graph);
// -4002 for a node index outside the added nodes.
int32_t vfvideomskd_Add_Edge(FlowGraph* graph, int32_t i, int32_t j, int32_t cap, int32_t revCap);
int32_t vfvideomskd_Set_t_Weight(FlowGraph* graph, int32_t i, int32_t capSource, int32_t capSink);
// -4007 for a node capacity above 81,920 or a graph that overflowed.
int32_t vfvideomskd_MaxFlow(MMemMgr mem, FlowGraph* graph);
int32_t vfvideomskd_Free_Fgraph(MMemMgr mem, FlowGraph* graph);

#ifdef __cplusplus
}
#endif

#endif
