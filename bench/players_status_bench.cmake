# The player layer's status broadcast and clip detection; their peers are a
# plain loop over std::function hooks and a std::unordered_set difference.
target_link_libraries(${_n} PRIVATE players)
