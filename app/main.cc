#include "launcher/startup.h"
#include "platform/environment.h"

int main(int argc, char** argv) {
  platform::ProcessEnvironment env;
  return launcher::run_launcher(argc, argv, env);
}
