// idle_floor: the floor for the idle benchmark (bench/idle_cpu): one SDL2
// window, 1024 x 768 with a renderer, as keld opens it, that does nothing
// but wait for events until it is closed or sent SIGTERM.
#include <SDL2/SDL.h>

int main()
{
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
