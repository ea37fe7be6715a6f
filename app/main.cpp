/*
 * Passes the arguments after the program name, if there is one, to RunEngine and returns its
 * result.
 */
#include <string>
#include <vector>

#include "app/engine/Engine.h"

int main(int argc, char** argv) {
    return vesk::RunEngine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
