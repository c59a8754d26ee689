// The shell's page interface as main.js uses it; read only by the type
// checker during development, never requested by the page.

interface QuennithEvent<T> {
  event: string;
  id: number;
  payload: T;
}

interface Quennith {
  core: {
    invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  };
  event: {
    listen<T = unknown>(
      event: string,
      handler: (event: QuennithEvent<T>) => void
    ): Promise<() => Promise<void>>;
  };
}

declare const quennith: Quennith;
