// Flow graph construction and maximum flow, against networkx on random graphs.
#include <stdio.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vmsk_flowgraph.h"
#include "vmsk_test_support.h"

namespace {

// Builds graphs with known answers, and random ones solved independently by a Python script, to
// check the flow graph functions. The usual order is allocate, add nodes, then name them in
// weights and edges, solve, read the record, free. Results come straight from the graph: flow
// holds the total, and bit 0 of a node's flags tells its side of the cut. In this first test no
// solving is needed: weights 5 and 3 pass 3 at once and leave trCap 2, then a sink weight of 4
// passes 2 more, giving flow 5 and trCap 2 - 4 = -2.
TEST(VmskFlowGraph, TerminalWeightsAddTheirMinimumToTheFlow) {
  FlowGraph g{};
  ASSERT_EQ(LIB(vfvideomskd_Alloc_Fgraph)(nullptr, &g, 4, 8), 0);
  const int32_t n = LIB(vfvideomskd_Add_Node)(&g);
  ASSERT_EQ(LIB(vfvideomskd_Set_t_Weight)(&g, n, 5, 3), 0);
  EXPECT_EQ(g.nodes[n].trCap, 2);
  EXPECT_EQ(g.flow, 3);
  ASSERT_EQ(LIB(vfvideomskd_Set_t_Weight)(&g, n, 0, 4), 0);
  EXPECT_EQ(g.flow, 5);
  EXPECT_EQ(g.nodes[n].trCap, -2);
  LIB(vfvideomskd_Free_Fgraph)(nullptr, &g);
}

// The only path is source, a, b, sink, so the flow is min(x, c, y). The three cases make the link,
// the source weight and the sink weight the bottleneck in turn. The link capacity of 2 is exactly
// one edge, since an edge takes two links.
TEST(VmskFlowGraph, TwoNodesCarryTheSmallestOfTheirCapacities) {
  struct Case {
    int32_t x, y, c, flow;
  };
  for (const Case& k : {Case{5, 7, 3, 3}, Case{5, 7, 9, 5}, Case{8, 2, 9, 2}}) {
    FlowGraph g{};
    ASSERT_EQ(LIB(vfvideomskd_Alloc_Fgraph)(nullptr, &g, 3, 2), 0);
    const int32_t a = LIB(vfvideomskd_Add_Node)(&g), b = LIB(vfvideomskd_Add_Node)(&g);
    const int32_t free = LIB(vfvideomskd_Add_Node)(&g);
    LIB(vfvideomskd_Set_t_Weight)(&g, a, k.x, 0);
    LIB(vfvideomskd_Set_t_Weight)(&g, b, 0, k.y);
    LIB(vfvideomskd_Add_Edge)(&g, a, b, k.c, k.c);
    ASSERT_EQ(LIB(vfvideomskd_MaxFlow)(nullptr, &g), 0);
    EXPECT_EQ(g.flow, k.flow);
    EXPECT_EQ(g.nodes[free].flags & 1, 0);  // a free node ends on the source side
    LIB(vfvideomskd_Free_Fgraph)(nullptr, &g);
  }
}

// The limit applies to the node capacity given at allocation, not to the nodes added: 81921 is
// refused with no node in the graph, while 81920 is solved completely filled.
TEST(VmskFlowGraph, RefusesGraphsPastTheLimitOrThatOverflowed) {
  FlowGraph g{};
  ASSERT_EQ(LIB(vfvideomskd_Alloc_Fgraph)(nullptr, &g, 81921, 2), 0);
  EXPECT_EQ(LIB(vfvideomskd_MaxFlow)(nullptr, &g), VMSK_ERR_GRAPH_SIZE);
  LIB(vfvideomskd_Free_Fgraph)(nullptr, &g);
  ASSERT_EQ(LIB(vfvideomskd_Alloc_Fgraph)(nullptr, &g, 81920, 2), 0);
  for (int i = 0; i < 81920; ++i) LIB(vfvideomskd_Add_Node)(&g);
  LIB(vfvideomskd_Set_t_Weight)(&g, 0, 10, 0);
  LIB(vfvideomskd_Set_t_Weight)(&g, 81919, 0, 10);
  EXPECT_EQ(LIB(vfvideomskd_MaxFlow)(nullptr, &g), 0);
  LIB(vfvideomskd_Free_Fgraph)(nullptr, &g);
  // A node past the capacity, or an edge past the link array, marks the graph.
  ASSERT_EQ(LIB(vfvideomskd_Alloc_Fgraph)(nullptr, &g, 1, 2), 0);
  EXPECT_EQ(LIB(vfvideomskd_Add_Node)(&g), 0);
  EXPECT_EQ(LIB(vfvideomskd_Add_Node)(&g), -1);
  EXPECT_EQ(LIB(vfvideomskd_MaxFlow)(nullptr, &g), VMSK_ERR_GRAPH_SIZE);
  LIB(vfvideomskd_Free_Fgraph)(nullptr, &g);
  // Room for one link cannot hold an edge. Add_Edge still returns 0 for it, so the refusal shows
  // only when MaxFlow finds the overflow mark. A bad node index, by contrast, is reported by
  // Add_Edge itself.
  ASSERT_EQ(LIB(vfvideomskd_Alloc_Fgraph)(nullptr, &g, 2, 1), 0);
  LIB(vfvideomskd_Add_Node)(&g);
  LIB(vfvideomskd_Add_Node)(&g);
  EXPECT_EQ(LIB(vfvideomskd_Add_Edge)(&g, 0, 1, 1, 1), 0);
  EXPECT_EQ(LIB(vfvideomskd_MaxFlow)(nullptr, &g), VMSK_ERR_GRAPH_SIZE);
  EXPECT_EQ(LIB(vfvideomskd_Add_Edge)(&g, 0, 5, 1, 1), VMSK_ERR_BAD_VALUE);
  LIB(vfvideomskd_Free_Fgraph)(nullptr, &g);
  EXPECT_EQ(LIB(vfvideomskd_MaxFlow)(nullptr, nullptr), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_Add_Node)(nullptr), -1);
  // Only added nodes take weights: with two of three added, node 2 is refused.
  ASSERT_EQ(LIB(vfvideomskd_Alloc_Fgraph)(nullptr, &g, 3, 2), 0);
  LIB(vfvideomskd_Add_Node)(&g);
  LIB(vfvideomskd_Add_Node)(&g);
  EXPECT_EQ(LIB(vfvideomskd_Set_t_Weight)(&g, 1, 1, 0), 0);
  EXPECT_EQ(LIB(vfvideomskd_Set_t_Weight)(&g, 2, 1, 0), VMSK_ERR_BAD_VALUE);
  LIB(vfvideomskd_Free_Fgraph)(nullptr, &g);
  // A graph of no nodes and no links is a graph; negative sizes are not.
  EXPECT_EQ(LIB(vfvideomskd_Alloc_Fgraph)(nullptr, &g, 0, 0), 0);
  EXPECT_EQ(LIB(vfvideomskd_MaxFlow)(nullptr, &g), 0);
  LIB(vfvideomskd_Free_Fgraph)(nullptr, &g);
  EXPECT_EQ(LIB(vfvideomskd_Alloc_Fgraph)(nullptr, &g, -1, 0), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Alloc_Fgraph)(nullptr, &g, 0, -1), VMSK_ERR_BAD_VALUE);
  LIB(vfvideomskd_Free_Fgraph)(nullptr, &g);
}

// One problem in plain form, kept apart from FlowGraph so that the same numbers feed the script,
// the solver and the cut sum. source and sink are indexed by node; cap runs from i to j and rev
// from j to i.
struct RandomGraph {
  int32_t n;
  std::vector<int32_t> source, sink;
  struct Edge {
    int32_t i, j, cap, rev;
  };
  std::vector<Edge> edges;
};

RandomGraph MakeGraph(std::mt19937& rng, int32_t n) {
  RandomGraph r{n, {}, {}, {}};
  std::uniform_int_distribution<int32_t> node(0, n - 1), cap(0, 1000), pick(0, 9);
  for (int32_t i = 0; i < n; ++i) {
    // Kinds 0 to 3 draw a source weight and kinds 3 to 6 a sink weight, so kind 3 has both and
    // exercises the direct source-to-sink part of the flow. Kinds 7 to 9 have neither and are
    // reached only through edges.
    const int kind = pick(rng);
    r.source.push_back(kind < 3 ? cap(rng) : (kind < 4 ? cap(rng) : 0));
    r.sink.push_back(kind >= 3 && kind < 7 ? cap(rng) : (kind == 3 ? cap(rng) : 0));
  }
  // A grid-like backbone plus random chords.
  for (int32_t i = 0; i + 1 < n; ++i) r.edges.push_back({i, i + 1, cap(rng), cap(rng)});
  // Draws that hit the same node twice are dropped, so the edge count varies and has to be read
  // from edges.size(). Repeated pairs stay as parallel edges. About three chords in ten get a
  // reverse capacity of 0, which makes them one-way.
  for (int32_t k = 0; k < 3 * n; ++k) {
    const int32_t i = node(rng), j = node(rng);
    if (i != j) r.edges.push_back({i, j, cap(rng), pick(rng) < 3 ? 0 : cap(rng)});
  }
  return r;
}

TEST(VmskFlowGraph, MaximumFlowEqualsNetworkxAndTheCutCarriesIt) {
  std::mt19937 rng(2024);
  std::vector<RandomGraph> graphs;
  // One generator runs through all sizes, so the two graphs of 2000 nodes differ.
  for (int32_t n : {2, 3, 5, 10, 40, 100, 250, 600, 1000, 1500, 2000, 2000}) graphs.push_back(MakeGraph(rng, n));
  std::ostringstream text;
  for (const RandomGraph& r : graphs) {
    // Format read by the script: a line with node and edge counts, one line of source and sink
    // weight per node, then one line per edge.
    text << "graph " << r.n << " " << r.edges.size() << "\n";
    for (int32_t i = 0; i < r.n; ++i) text << r.source[i] << " " << r.sink[i] << "\n";
    for (const auto& e : r.edges) text << e.i << " " << e.j << " " << e.cap << " " << e.rev << "\n";
  }
  const std::string input = ::testing::TempDir() + "vmsk_graphs.txt";
  FILE* f = fopen(input.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(text.str().c_str(), f);
  fclose(f);
  const std::string cmd = "/usr/bin/python3 " VMSK_MAXFLOW_SCRIPT " < " + input;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<long> expected;
  long v;
  while (fscanf(p, "%ld", &v) == 1) expected.push_back(v);
  // The output has been read to its end before pclose, whose zero status shows that the script
  // succeeded. The size check then makes expected[k] belong to graphs[k].
  ASSERT_EQ(pclose(p), 0);
  ASSERT_EQ(expected.size(), graphs.size());
  for (size_t k = 0; k < graphs.size(); ++k) {
    const RandomGraph& r = graphs[k];
    FlowGraph g{};
    ASSERT_EQ(LIB(vfvideomskd_Alloc_Fgraph)(nullptr, &g, r.n, 2 * static_cast<int32_t>(r.edges.size()) + 2), 0);
    // Nodes are numbered from 0 in the order they are added, so i can be used as the index without
    // keeping the return value. All nodes must exist before the edge loop, because an edge to a
    // node not yet added is refused.
    for (int32_t i = 0; i < r.n; ++i) {
      LIB(vfvideomskd_Add_Node)(&g);
      LIB(vfvideomskd_Set_t_Weight)(&g, i, r.source[i], r.sink[i]);
    }
    for (const auto& e : r.edges) LIB(vfvideomskd_Add_Edge)(&g, e.i, e.j, e.cap, e.rev);
    ASSERT_EQ(LIB(vfvideomskd_MaxFlow)(nullptr, &g), 0);
    EXPECT_EQ(g.flow, expected[k]) << "graph of " << r.n << " nodes";
    // The cut read from the sink flags: terminal links and edges from the
    // source side to the sink side.
    int64_t cut = 0;
    auto sinkSide = [&](int32_t i) { return (g.nodes[i].flags & 1) != 0; };
    // A node on the sink side cuts its source link, and one on the source side its sink link. By
    // the max-flow min-cut theorem the sum must equal the flow, which checks the flags as well as
    // the total.
    for (int32_t i = 0; i < r.n; ++i) cut += sinkSide(i) ? r.source[i] : r.sink[i];
    for (const auto& e : r.edges) {
      if (!sinkSide(e.i) && sinkSide(e.j)) cut += e.cap;
      if (!sinkSide(e.j) && sinkSide(e.i)) cut += e.rev;
    }
    EXPECT_EQ(cut, expected[k]);
    LIB(vfvideomskd_Free_Fgraph)(nullptr, &g);
  }
}

// Node-pointer blocks: each starts with its header (its own address, then the
// block allocated before it); freeing the graph clears the whole record.
TEST(VmskFlowGraph, BlocksCarryTheirHeadersAndFreeingClearsTheRecord) {
  // The path is 9, 4, 3, 9, so the flow is 3.
  FlowGraph g{};
  ASSERT_EQ(LIB(vfvideomskd_Alloc_Fgraph)(nullptr, &g, 3, 4), 0);
  const int32_t a = LIB(vfvideomskd_Add_Node)(&g), b = LIB(vfvideomskd_Add_Node)(&g);
  const int32_t c = LIB(vfvideomskd_Add_Node)(&g);
  LIB(vfvideomskd_Set_t_Weight)(&g, a, 9, 0);
  LIB(vfvideomskd_Set_t_Weight)(&g, c, 0, 9);
  LIB(vfvideomskd_Add_Edge)(&g, a, b, 4, 4);
  LIB(vfvideomskd_Add_Edge)(&g, b, c, 3, 3);
  ASSERT_EQ(LIB(vfvideomskd_MaxFlow)(nullptr, &g), 0);
  EXPECT_EQ(g.flow, 3);
  ASSERT_NE(g.blocks, nullptr) << "the solver allocates its first block itself";
  int blocks = 0;
  // The bound of 100 ends the walk if the list were to loop back on itself.
  for (NodePtr* p = g.blocks; p && blocks < 100; p = p->next, ++blocks) {
    EXPECT_EQ(p->node, reinterpret_cast<intptr_t>(p)) << "block " << blocks;
  }
  EXPECT_LT(blocks, 100);
  ASSERT_EQ(LIB(vfvideomskd_Free_Fgraph)(nullptr, &g), 0);
  // Comparing raw bytes covers padding as well as fields, so Free_Fgraph has to clear the record
  // as a whole. A cleared record can then be freed again, and a null graph is accepted too.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&g);
  for (size_t k = 0; k < sizeof g; ++k) ASSERT_EQ(bytes[k], 0) << "byte " << k;
  EXPECT_EQ(LIB(vfvideomskd_Free_Fgraph)(nullptr, &g), 0);
  EXPECT_EQ(LIB(vfvideomskd_Free_Fgraph)(nullptr, nullptr), 0);
}

}  // namespace
