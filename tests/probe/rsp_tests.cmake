# RSP client, QMP and QEMU backend tests (included by tests/probe/CMakeLists.txt).
list(APPEND VORTA_RSP_TEST_SOURCES
  "${CMAKE_CURRENT_LIST_DIR}/fake_gdb_server.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/rsp_packet_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/rsp_client_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/rsp_qemu_reads_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/rsp_robustness_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/rsp_hostile_server_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/rsp_server_scenarios_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/qmp_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/qemu_guest_ram_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/qemu_backend_test.cpp")
