// idle_floor: the floors for the idle benchmark (bench/idle_cpu).
//
//   idle_floor           one SDL2 window, 1024 x 768 with a renderer, as keld
//                        opens it, that does nothing but wait for events until
//                        it is closed or sent SIGTERM
//   idle_floor --rate N  no window: a bare loop that wakes N times a second
//                        in poll() and does nothing else, until SIGTERM (the
//                        price of the wake-ups alone on this machine)
#include <SDL2/SDL.h>
#include <poll.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

static volatile sig_atomic_t sStop;

static int bareLoop(int rate)
{
    signal(SIGTERM, [](int) { sStop = 1; });
    const long ns = 1000000000L / rate;
    const timespec interval{0, ns};
    while (!sStop) ppoll(nullptr, 0, &interval, nullptr);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && !strcmp(argv[1], "--rate") && atoi(argv[2]) > 1) return bareLoop(atoi(argv[2]));
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "0");   // SIGTERM becomes SDL_QUIT
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 1;
    SDL_Window *w = SDL_CreateWindow("idle floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024, 768, 0);
    SDL_Renderer *r = w ? SDL_CreateRenderer(w, -1, 0) : nullptr;
    if (!r) return 1;
    SDL_RenderClear(r);
    SDL_RenderPresent(r);
    SDL_Event e;
    while (SDL_WaitEvent(&e))
        if (e.type == SDL_QUIT) break;
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}
