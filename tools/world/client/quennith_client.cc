// The game client of the local world's builds: it shows how the launcher
// started it (arguments and folder), reads one of its data files to show
// that the build around it is whole, stays up a few seconds like a game
// that is loading (QN_WORLD_CLIENT_SECONDS, default 5), and ends with 0, or
// with QN_WORLD_CLIENT_EXIT_CODE when that is set, as a game that failed.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  std::cout << "quennith-client: started in " << std::filesystem::current_path().string() << "\n";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A launch code is a credential of its own: show that it came, not what it is.
    if (arg.rfind("-LaunchCode=", 0) == 0)
      arg = "-LaunchCode=(" + std::to_string(arg.size() - 12) + " characters)";
    std::cout << "quennith-client: argument " << i << ": " << arg << "\n";
  }
  std::ifstream world("data/world.txt");
  std::string line;
  if (std::getline(world, line)) {
    std::cout << "quennith-client: " << line << "\n";
  } else {
    std::cout << "quennith-client: data/world.txt is missing\n";
  }
  std::cout << std::flush;
  int seconds = 5;
  if (const char* text = std::getenv("QN_WORLD_CLIENT_SECONDS")) seconds = std::atoi(text);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  std::cout << "quennith-client: ended\n";
  if (const char* text = std::getenv("QN_WORLD_CLIENT_EXIT_CODE")) return std::atoi(text);
  return 0;
}
