// Flow graph and maximum flow: source tree and sink tree grown in FIFO order,
// augmentation along the found path, adoption of orphans with the time-stamp
// and distance heuristics.
#include "vmsk_flowgraph.h"

namespace {

// Link and node indices start at 0, so these negative values can share the same fields. kNone ends
// a link list, marks a node in no active queue, or, as a parent, a node in neither tree. kTerminal
// and kOrphan occur only as parents.
constexpr int32_t kNone = -1;
constexpr int32_t kTerminal = -2;
constexpr int32_t kOrphan = -3;
constexpr int32_t kInfinite = 0x7FFFFFFF;

// The flow total is a 32-bit counter that wraps, as on the device.
int32_t WrapAdd(int32_t flow, int64_t b) {
  // The sum is made in unsigned arithmetic because signed overflow would be undefined.
  return static_cast<int32_t>(static_cast<uint32_t>(flow) + static_cast<uint32_t>(b));
}

// The lower limit is -0x7FFFFFFF rather than the smallest int32_t, so a clamped trCap can still be
// negated in Augment.
int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(v > 0x7FFFFFFF ? 0x7FFFFFFF : (v < -0x7FFFFFFF ? -0x7FFFFFFF : v));
}

// One run over a graph whose arrays, queues and records stay in the FlowGraph. A node's parent is
// the link leading from it toward its root, in both trees. A positive trCap is what the source can
// still send into the node, a negative one what the node can still send to the sink.
class MaxFlowRun {
 public:
  MaxFlowRun(MMemMgr mem, FlowGraph* g) : mem_(mem), g_(g), n_(g->nodes), l_(g->links) {}

  int32_t Run();

 private:
  int32_t NodeMax() const { return g_->nodeMax1 - 1; }
  // The bit means something only while the node has a parent; a freed node keeps its old value
  // until a tree takes it again.
  bool InSink(int32_t i) const { return (n_[i].flags & 1) != 0; }

  bool AddBlock();
  NodePtr* TakeRecord();
  void GiveBack(NodePtr* p) {
    p->next = g_->freeNodePtr;
    g_->freeNodePtr = p;
  }
  void SetActive(int32_t i);
  int32_t NextActive();
  void OrphanFront(int32_t i);
  void OrphanRear(int32_t i);
  void Augment(int32_t middle);
  void ProcessOrphan(int32_t i, bool sink);
  void Adopt();

  MMemMgr mem_;
  FlowGraph* g_;
  FlowNode* n_;
  FlowLink* l_;
  // Set when an orphan record cannot be allocated. The orphan helpers return nothing, so Adopt and
  // Run must test this flag.
  bool failed_ = false;
};

// Record 0 of each block only links it into the list that vfvideomskd_Free_Fgraph walks, and the
// others go to the free list. Hence the minimum of two: a capacity of 4 nodes gives 3 usable
// records, a capacity of 1 still gives one.
bool MaxFlowRun::AddBlock() {
  const int32_t count = NodeMax() < 2 ? 2 : NodeMax();
  NodePtr* block = static_cast<NodePtr*>(MMemAlloc(mem_, static_cast<uint32_t>(sizeof(NodePtr) * count)));
  if (!block) return false;
  block[0].node = reinterpret_cast<intptr_t>(block);
  block[0].next = g_->blocks;
  g_->blocks = block;
  for (int32_t k = 1; k < count; ++k) GiveBack(&block[k]);
  return true;
}

NodePtr* MaxFlowRun::TakeRecord() {
  if (!g_->freeNodePtr && !AddBlock()) {
    failed_ = true;
    return nullptr;
  }
  NodePtr* p = g_->freeNodePtr;
  g_->freeNodePtr = p->next;
  return p;
}

// The next field doubles as the membership mark: the last node points to itself, so anything but
// kNone means already queued and a node is never queued twice.
void MaxFlowRun::SetActive(int32_t i) {
  if (n_[i].next != kNone) return;
  if (g_->nextLast == kNone) {
    g_->nextFirst = i;
  } else {
    n_[g_->nextLast].next = i;
  }
  g_->nextLast = i;
  n_[i].next = i;
}

// Takes nodes from the current list and, when that is empty, turns the list filled by SetActive
// into the current one. Nodes that lost their tree while queued are dropped here, so adoption need
// not search the queue.
int32_t MaxFlowRun::NextActive() {
  for (;;) {
    if (g_->curFirst == kNone) {
      g_->curFirst = g_->nextFirst;
      g_->curLast = g_->nextLast;
      g_->nextFirst = g_->nextLast = kNone;
      if (g_->curFirst == kNone) return kNone;
    }
    const int32_t i = g_->curFirst;
    if (n_[i].next == i) {
      g_->curFirst = g_->curLast = kNone;
    } else {
      g_->curFirst = n_[i].next;
    }
    n_[i].next = kNone;
    if (n_[i].parent != kNone) return i;
  }
}

void MaxFlowRun::OrphanFront(int32_t i) {
  n_[i].parent = kOrphan;
  NodePtr* p = TakeRecord();
  if (!p) return;
  p->node = i;
  p->next = g_->orphanFirst;
  g_->orphanFirst = p;
}

void MaxFlowRun::OrphanRear(int32_t i) {
  n_[i].parent = kOrphan;
  NodePtr* p = TakeRecord();
  if (!p) return;
  p->node = i;
  p->next = nullptr;
  if (g_->orphanLast) {
    g_->orphanLast->next = p;
  } else {
    g_->orphanFirst = p;
  }
  g_->orphanLast = p;
}

// Finds the smallest residual capacity from source to sink through middle, then pushes that much.
// Parent links point to the root, so flow runs against them in the source tree, which uses the
// sister's capacity, and along them in the sink tree. With trCap 9, a link of 5 and trCap -9, b is
// 5, leaving 4, 0 and -4.
void MaxFlowRun::Augment(int32_t middle) {
  int32_t b = l_[middle].rCap;
  int32_t k = l_[l_[middle].sister].head;
  for (int32_t a; (a = n_[k].parent) != kTerminal; k = l_[a].head) {
    if (l_[l_[a].sister].rCap < b) b = l_[l_[a].sister].rCap;
  }
  if (n_[k].trCap < b) b = n_[k].trCap;
  k = l_[middle].head;
  for (int32_t a; (a = n_[k].parent) != kTerminal; k = l_[a].head) {
    if (l_[a].rCap < b) b = l_[a].rCap;
  }
  if (-n_[k].trCap < b) b = -n_[k].trCap;

  l_[l_[middle].sister].rCap += b;
  // Middle joins the two trees but belongs to neither, so filling it orphans no node.
  l_[middle].rCap -= b;
  k = l_[l_[middle].sister].head;
  for (int32_t a; (a = n_[k].parent) != kTerminal; k = l_[a].head) {
    l_[a].rCap += b;
    l_[l_[a].sister].rCap -= b;
    // OrphanFront overwrites the parent of k, but the walk goes on because a already holds the old
    // link.
    if (l_[l_[a].sister].rCap == 0) OrphanFront(k);
  }
  n_[k].trCap -= b;
  if (n_[k].trCap == 0) OrphanFront(k);
  k = l_[middle].head;
  for (int32_t a; (a = n_[k].parent) != kTerminal; k = l_[a].head) {
    l_[l_[a].sister].rCap += b;
    l_[a].rCap -= b;
    if (l_[a].rCap == 0) OrphanFront(k);
  }
  n_[k].trCap += b;
  if (n_[k].trCap == 0) OrphanFront(k);
  g_->flow = WrapAdd(g_->flow, b);
}

// Looks for a new parent in the same tree whose chain still ends at a terminal, and takes the one
// with the smallest distance. If there is none, the node becomes free and its children become
// orphans.
void MaxFlowRun::ProcessOrphan(int32_t i, bool sink) {
  int32_t bestLink = kNone;
  int32_t bestDist = kInfinite;
  // The residual capacity toward i: of the sister for the source tree, of the
  // link itself for the sink tree.
  auto toward = [&](int32_t a0) { return sink ? l_[a0].rCap : l_[l_[a0].sister].rCap; };
  for (int32_t a0 = n_[i].first; a0 != kNone; a0 = l_[a0].next) {
    if (toward(a0) <= 0) continue;
    int32_t j = l_[a0].head;
    if (InSink(j) != sink || n_[j].parent == kNone) continue;
    int32_t d = 0;
    for (;;) {
      // A stamp equal to the current time means this node's route was already confirmed in this
      // round, so its distance completes the count without walking to the root.
      if (n_[j].ts == g_->time) {
        d += n_[j].dist;
        break;
      }
      const int32_t a = n_[j].parent;
      ++d;
      if (a == kTerminal) {
        n_[j].ts = g_->time;
        n_[j].dist = 1;
        break;
      }
      // The chain hangs on a node still waiting for adoption. This also rejects descendants of i
      // itself, which would otherwise close a loop.
      if (a == kOrphan) {
        d = kInfinite;
        break;
      }
      j = l_[a].head;
    }
    if (d >= kInfinite) continue;
    if (d < bestDist) {
      bestLink = a0;
      bestDist = d;
    }
    // Stamps the confirmed chain for later searches. For a node one link below a root child d is
    // 2: it gets distance 2, and the walk stops at the child, already stamped with 1.
    for (j = l_[a0].head; n_[j].ts != g_->time; j = l_[n_[j].parent].head) {
      n_[j].ts = g_->time;
      n_[j].dist = d--;
    }
  }
  n_[i].parent = bestLink;
  if (bestLink != kNone) {
    n_[i].ts = g_->time;
    n_[i].dist = bestDist + 1;
    return;
  }
  for (int32_t a0 = n_[i].first; a0 != kNone; a0 = l_[a0].next) {
    const int32_t j = l_[a0].head;
    const int32_t a = n_[j].parent;
    if (InSink(j) != sink || a == kNone) continue;
    // This neighbour could grow into i again, so it must be scanned once more, even if it was
    // finished before.
    if (toward(a0) > 0) SetActive(j);
    if (a != kTerminal && a != kOrphan && l_[a].head == i) OrphanRear(j);
  }
}

// Each orphan is cut off from the rest of the list, so the children that OrphanRear appends are
// handled before the remaining orphans.
void MaxFlowRun::Adopt() {
  while (g_->orphanFirst && !failed_) {
    NodePtr* rest = g_->orphanFirst->next;
    g_->orphanFirst->next = nullptr;
    while (NodePtr* p = g_->orphanFirst) {
      g_->orphanFirst = p->next;
      const int32_t i = static_cast<int32_t>(p->node);
      // The index is read first, since the record may be reused by the orphans that ProcessOrphan
      // creates.
      GiveBack(p);
      if (!g_->orphanFirst) g_->orphanLast = nullptr;
      ProcessOrphan(i, InSink(i));
      if (failed_) return;
    }
    g_->orphanFirst = rest;
  }
}

// Roots both trees by the sign of trCap, then repeats growth, augmentation and adoption until no
// active node is left.
int32_t MaxFlowRun::Run() {
  if (!g_->freeNodePtr && !AddBlock()) return VMSK_ERR_NO_MEMORY;
  g_->nextFirst = g_->nextLast = g_->curFirst = g_->curLast = kNone;
  g_->orphanFirst = g_->orphanLast = nullptr;
  g_->time = 0;
  const int32_t count = g_->nodeCount < NodeMax() ? g_->nodeCount : NodeMax();
  for (int32_t i = 0; i < count; ++i) {
    FlowNode& v = n_[i];
    v.next = kNone;
    v.ts = g_->time;
    v.flags = 0;
    if (v.trCap > 0) {
      v.parent = kTerminal;
      SetActive(i);
      v.dist = 1;
    } else if (v.trCap < 0) {
      v.flags = 1;
      v.parent = kTerminal;
      SetActive(i);
      v.dist = 1;
    } else {
      v.parent = kNone;
    }
  }
  int32_t current = kNone;
  for (;;) {
    if (current != kNone) {
      // Undoes the self-link set before the augmentation. The node is scanned again, as it may
      // reach further paths, unless adoption freed it.
      n_[current].next = kNone;
      if (n_[current].parent == kNone) current = kNone;
    }
    if (current == kNone) {
      current = NextActive();
      if (current == kNone) break;
    }
    const int32_t i = current;
    int32_t middle = kNone;
    if (!InSink(i)) {
      for (int32_t a = n_[i].first; a != kNone; a = l_[a].next) {
        if (l_[a].rCap <= 0) continue;
        const int32_t j = l_[a].head;
        if (n_[j].parent == kNone) {
          n_[j].flags = 0;
          n_[j].parent = l_[a].sister;
          n_[j].ts = n_[i].ts;
          n_[j].dist = n_[i].dist + 1;
          SetActive(j);
        } else if (InSink(j)) {
          middle = a;
          // Moves j under i when that shortens its route and its stamp is no newer than that of i.
          break;
        } else if (n_[j].ts <= n_[i].ts && n_[j].dist > n_[i].dist) {
          n_[j].parent = l_[a].sister;
          n_[j].ts = n_[i].ts;
          n_[j].dist = n_[i].dist + 1;
        }
      }
    } else {
      for (int32_t a = n_[i].first; a != kNone; a = l_[a].next) {
        if (l_[l_[a].sister].rCap <= 0) continue;
        const int32_t j = l_[a].head;
        if (n_[j].parent == kNone) {
          n_[j].flags = 1;
          n_[j].parent = l_[a].sister;
          n_[j].ts = n_[i].ts;
          n_[j].dist = n_[i].dist + 1;
          SetActive(j);
        } else if (!InSink(j)) {
          // Growth from the sink meets the link from its far end, so the sister is taken: Augment
          // expects middle to run from the source tree to the sink tree.
          middle = l_[a].sister;
          break;
        } else if (n_[j].ts <= n_[i].ts && n_[j].dist > n_[i].dist) {
          n_[j].parent = l_[a].sister;
          n_[j].ts = n_[i].ts;
          n_[j].dist = n_[i].dist + 1;
        }
      }
    }
    // A new time before adoption makes earlier distances unconfirmed, since the coming
    // augmentation may break their routes.
    ++g_->time;
    if (middle == kNone) {
      current = kNone;
      continue;
    }
    n_[i].next = i;
    current = i;
    Augment(middle);
    Adopt();
    if (failed_) return VMSK_ERR_NO_MEMORY;
  }
  return VMSK_OK;
}

// nodeCount also counts refused additions, so it is capped at the capacity.
bool ValidNode(const FlowGraph* g, int32_t i) {
  const int32_t added = g->nodeCount < g->nodeMax1 - 1 ? g->nodeCount : g->nodeMax1 - 1;
  return i >= 0 && i < added;
}

}  // namespace

extern "C" {

// If the links cannot be allocated, the nodes stay in the graph, so the caller must call
// vfvideomskd_Free_Fgraph after a failure too.
int32_t vfvideomskd_Alloc_Fgraph(MMemMgr mem, FlowGraph* graph, int32_t nodeMax, int32_t linkMax) {
  if (!graph) return VMSK_ERR_NULL;
  MMemSet(graph, 0, sizeof(FlowGraph));
  graph->nodeMax1 = nodeMax + 1;
  graph->linkMax = linkMax;
  graph->nextFirst = graph->nextLast = graph->curFirst = graph->curLast = kNone;
  if (nodeMax < 0 || linkMax < 0 || nodeMax > 0x7FFFFFFF / 32 || linkMax > 0x7FFFFFFF / 16) {
    graph->overflow = 1;
    return VMSK_ERR_BAD_VALUE;
  }
  if (nodeMax >= 1) {
    const uint32_t bytes = static_cast<uint32_t>(sizeof(FlowNode) * nodeMax);
    graph->nodes = static_cast<FlowNode*>(MMemAlloc(mem, bytes));
    if (!graph->nodes) return VMSK_ERR_NO_MEMORY;
    MMemSet(graph->nodes, 0, bytes);
  }
  if (linkMax >= 1) {
    const uint32_t bytes = static_cast<uint32_t>(sizeof(FlowLink) * linkMax);
    graph->links = static_cast<FlowLink*>(MMemAlloc(mem, bytes));
    if (!graph->links) return VMSK_ERR_NO_MEMORY;
    MMemSet(graph->links, 0, bytes);
  }
  return VMSK_OK;
}

int32_t vfvideomskd_Add_Node(FlowGraph* graph) {
  if (!graph) return -1;
  const int32_t i = graph->nodeCount;
  if (i < 0x7FFFFFFF) ++graph->nodeCount;
  if (i >= graph->nodeMax1 - 1 || !graph->nodes) {
    graph->overflow = 1;
    return -1;
  }
  graph->nodes[i].first = kNone;
  graph->nodes[i].parent = kNone;
  graph->nodes[i].next = kNone;
  return i;
}

// Stores the two directions as neighbouring links that name each other as sister, each put at the
// front of its node's list.
int32_t vfvideomskd_Add_Edge(FlowGraph* graph, int32_t i, int32_t j, int32_t cap, int32_t revCap) {
  if (!graph) return VMSK_ERR_NULL;
  if (!ValidNode(graph, i) || !ValidNode(graph, j)) {
    graph->overflow = 1;
    return VMSK_ERR_BAD_VALUE;
  }
  const int32_t a = graph->linkCount;
  if (a <= 0x7FFFFFFD) graph->linkCount += 2;
  // A full table still returns VMSK_OK; the overflow flag later makes vfvideomskd_MaxFlow refuse
  // the graph. With linkMax 8, four edges fit and the fifth sets it.
  if (a > 0x7FFFFFFD || a + 1 >= graph->linkMax) {
    graph->overflow = 1;
    return VMSK_OK;
  }
  FlowLink* l = graph->links;
  l[a] = FlowLink{j, graph->nodes[i].first, a + 1, cap};
  l[a + 1] = FlowLink{i, graph->nodes[j].first, a, revCap};
  graph->nodes[i].first = a;
  graph->nodes[j].first = a + 1;
  return VMSK_OK;
}

// Calls for one node add up. The part common to both sides passes straight through and is counted
// as flow, only the difference is kept: 9 and 0, then 2 and 5, give 11 against 5, so flow grows by
// 5 and trCap is 6.
int32_t vfvideomskd_Set_t_Weight(FlowGraph* graph, int32_t i, int32_t capSource, int32_t capSink) {
  if (!graph) return VMSK_ERR_NULL;
  if (!ValidNode(graph, i)) {
    graph->overflow = 1;
    return VMSK_ERR_BAD_VALUE;
  }
  const int64_t d = graph->nodes[i].trCap;
  int64_t source = capSource, sink = capSink;
  if (d > 0) source += d;
  if (d < 0) sink -= d;
  graph->flow = WrapAdd(graph->flow, source < sink ? source : sink);
  graph->nodes[i].trCap = Clamp32(source - sink);
  return VMSK_OK;
}

// Returns only a status; the total is left in graph->flow, on top of what vfvideomskd_Set_t_Weight
// counted.
int32_t vfvideomskd_MaxFlow(MMemMgr mem, FlowGraph* graph) {
  if (!graph) return VMSK_ERR_NULL;
  if (graph->nodeMax1 < 1 || graph->nodeMax1 > VMSK_FLOW_MAX_NODES + 1 || graph->overflow) {
    return VMSK_ERR_GRAPH_SIZE;
  }
  if (graph->nodeMax1 > 1 && !graph->nodes) return VMSK_ERR_NULL;
  MaxFlowRun run(mem, graph);
  return run.Run();
}

int32_t vfvideomskd_Free_Fgraph(MMemMgr mem, FlowGraph* graph) {
  if (!graph) return VMSK_OK;
  MMemFree(mem, graph->nodes);
  MMemFree(mem, graph->links);
  for (NodePtr* b = graph->blocks; b;) {
    // The link lies inside the block, so it is read before the block is freed.
    NodePtr* prev = b->next;
    MMemFree(mem, b);
    b = prev;
  }
  MMemSet(graph, 0, sizeof(FlowGraph));
  return VMSK_OK;
}

}  // extern "C"
