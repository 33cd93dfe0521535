#pragma once

// A project in the generated layout: OnProjectLoad with the two generated sections and one
// Util.Log (row 76) of its own.
inline constexpr char kMinimalProject[] = "void OnProjectLoad (void) {\n"
                                          "  //\n"
                                          "  // Dialog-generated settings\n"
                                          "  //\n"
                                          "  //\n"
                                          "  // User settings\n"
                                          "  //\n"
                                          "  Util.Log (\"loading\");\n"
                                          "}\n";
