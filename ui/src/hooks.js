import { useEffect, useLayoutEffect, useRef } from 'react';
import { listen } from './bridge.js';

// False once the component has unmounted: answers that arrive after the view
// was left are dropped instead of touching state nobody shows. It turns true in
// the layout phase, so a call made from a layout effect whose answer comes
// before the passive effects have run is not taken for a late one.
export function useMounted() {
  const mounted = useRef(false);
  useLayoutEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

// Registers one listener per event name when the component mounts and removes
// them when it unmounts, also when the registration answers after the unmount.
// `handlers` maps an event name to a function of the payload.
export function useEvents(handlers) {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => {
    let live = true;
    const stops = [];
    for (const name of Object.keys(latest.current)) {
      listen(name, (event) => {
        if (live) latest.current[name]?.(event?.payload);
      }).then(
        (unlisten) => {
          if (live) stops.push(unlisten);
          else unlisten();
        },
        (error) => console.error(`Could not listen to ${name}:`, error),
      );
    }
    return () => {
      live = false;
      for (const stop of stops.splice(0)) stop();
    };
    // Registered once per mount, whatever the handlers close over.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
