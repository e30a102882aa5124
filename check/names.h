// The names of what a call reaches, as the judgement reads them: which
// function they name, and how a message names them.
#pragma once

#include <set>
#include <string>

// A call of function: one of names is function, __function,
// __function_chk, _IO_function or __function_ifunc (any @version dropped,
// and a C++ name's parameter list: "sprintf(char*, char const*, ...)").
bool names_function(const std::set<std::string> &names, const std::string &function);
// The names for a message: "sin@plt" or "sin, __sin" or "an unknown target".
std::string describe(const std::set<std::string> &names);
