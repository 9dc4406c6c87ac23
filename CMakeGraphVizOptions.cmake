# What `cmake --graphviz=build/layers.dot build/release` draws: the project's
# own programs and libraries and how they link, without the system's
# libraries, the tests, the benchmarks and the fuzzers.
set(GRAPHVIZ_GRAPH_NAME "Kolmira")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_INTERFACE_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "^test_" "^bench_" "^fuzz_" "_fixture$" "screenshots?$" "^tocklet_infohost$"
    "^TockletWithoutEntry$" "_loadprobe$")
