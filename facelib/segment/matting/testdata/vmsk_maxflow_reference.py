#!/usr/bin/env python3
"""Maximum flow of s-t graphs read from standard input, by networkx.

Input, per graph: a line "graph N E", then N lines "source sink" (terminal
capacities of node i), then E lines "i j cap revcap". Output: one flow per line.
"""
import sys

import networkx as nx


def main():
    lines = iter(sys.stdin.read().split("\n"))
    for line in lines:
        if not line.startswith("graph"):
            continue
        _, n, e = line.split()
        g = nx.DiGraph()
        g.add_node("s")
        g.add_node("t")

        def add(u, v, c):
            if c <= 0:
                return
            if g.has_edge(u, v):
                g[u][v]["capacity"] += c
            else:
                g.add_edge(u, v, capacity=c)

        for i in range(int(n)):
            cs, ct = map(int, next(lines).split())
            add("s", i, cs)
            add(i, "t", ct)
        for _ in range(int(e)):
            i, j, c, r = map(int, next(lines).split())
            add(i, j, c)
            add(j, i, r)
        print(nx.maximum_flow_value(g, "s", "t"))


if __name__ == "__main__":
    main()
