# The transport, RSP client and backends (included by platform/probe/CMakeLists.txt).
list(APPEND VORTA_RSP_SOURCES
  "${CMAKE_CURRENT_LIST_DIR}/transport.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/packet.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/client.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/target_desc.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/memory_map.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/regmap.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/../util/json.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/../util/child_process.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/../backends/qmp.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/../backends/rsp_backend.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/../backends/qemu.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/../backends/qemu_guest_ram.cpp")
set(VORTA_HAVE_BACKENDS TRUE)
