// The reference for the window's cost: the least an SDL window can do, a
// window that waits for events with the same 16 ms wake-up and presents
// nothing. Runs until SIGTERM.
#include <SDL.h>

#include <csignal>

namespace {
volatile std::sig_atomic_t gStop = 0;
}

int main() {
    std::signal(SIGTERM, [](int) { gStop = 1; });
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 1;
    SDL_Window* w = SDL_CreateWindow("idle", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 461, 768, 0);
    SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, 0) : nullptr;
    if (!r) return 1;
    SDL_RenderClear(r);
    SDL_RenderPresent(r);
    while (!gStop) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 16) && e.type == SDL_QUIT) break;
    }
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}
