import { afterEach, describe, expect, it } from 'vitest';
import { invoke, listen } from './bridge.js';
import { installFakeHost } from '../test/fakeHost.js';

let fake;
afterEach(() => fake?.uninstall());

describe('invoke', () => {
  it.each([
    ['find_large_files_with_progress_cmd', { limit: 100 }, { limit: 100 }],
    ['delete_files_cmd', { paths: ['/h/a b.iso', '/h/é.bin'] }, { paths: ['/h/a b.iso', '/h/é.bin'] }],
  ])('hands %s and its arguments to the shell', async (cmd, args, sent) => {
    fake = installFakeHost({ [cmd]: true });
    await invoke(cmd, args);
    expect(fake.calls).toEqual([{ cmd, args: sent }]);
  });

  it('leaves the argument object out for a command without arguments', async () => {
    fake = installFakeHost({});
    const seen = [];
    fake.host.invoke = (...params) => {
      seen.push(params);
      return Promise.resolve('/home/ana');
    };
    await invoke('get_home_dir_cmd');
    expect(seen).toEqual([['get_home_dir_cmd']]);
  });

  it.each([
    ['a text', '/home/ana'],
    ['a record', { total_space: 500, free_space: 0, percentage_used: null }],
    ['a list', [{ path: '/h/x', size: 1 }]],
    ['true', true],
  ])('resolves with the answer when it is %s', async (_label, answer) => {
    fake = installFakeHost({ some_cmd: answer });
    await expect(invoke('some_cmd')).resolves.toEqual(answer);
  });

  it('rejects with the plain error text of the command', async () => {
    fake = installFakeHost({
      kill_process_cmd: () => {
        throw 'Failed to kill process: access denied';
      },
    });
    const reason = await invoke('kill_process_cmd', { pid: 4 }).catch((r) => r);
    expect(reason).toBe('Failed to kill process: access denied');
  });

  it('passes the shell\'s own rejection for an unknown name through unchanged', async () => {
    fake = installFakeHost({});
    await expect(invoke('no_such_cmd')).rejects.toBe('command no_such_cmd not found');
  });

  it('turns an Error from the page-side script into its message text', async () => {
    fake = installFakeHost({});
    fake.host.invoke = () => Promise.reject(new Error('channel closed'));
    await expect(invoke('get_home_dir_cmd')).rejects.toBe('channel closed');
    fake.host.invoke = () => {
      throw new TypeError('bad message');
    };
    await expect(invoke('get_home_dir_cmd')).rejects.toBe('bad message');
  });

  it('rejects with a text when the shell has not injected its interface', async () => {
    const reason = await invoke('get_home_dir_cmd').catch((r) => r);
    expect(typeof reason).toBe('string');
    expect(reason).toMatch(/not available/);
  });
});

describe('listen', () => {
  it('delivers event objects until the unlisten function is called', async () => {
    fake = installFakeHost({});
    const seen = [];
    const unlisten = await listen('scan-progress', (e) => seen.push(e.payload));
    expect(typeof unlisten).toBe('function');

    fake.emit('scan-progress', { filesScanned: 50, filesFound: 1 });
    fake.emit('malware-scan-progress', { filesScanned: 9, threatsFound: 0 });
    fake.emit('scan-progress', { filesScanned: 100, filesFound: 2 });
    unlisten();
    fake.emit('scan-progress', { filesScanned: 150, filesFound: 3 });

    expect(seen).toEqual([
      { filesScanned: 50, filesFound: 1 },
      { filesScanned: 100, filesFound: 2 },
    ]);
  });

  it('removes only its own registration', async () => {
    fake = installFakeHost({});
    const a = [];
    const b = [];
    const stopA = await listen('clean-scan-progress', (e) => a.push(e.payload.category));
    await listen('clean-scan-progress', (e) => b.push(e.payload.category));
    fake.emit('clean-scan-progress', { category: 'temp' });
    stopA();
    fake.emit('clean-scan-progress', { category: 'logs' });
    expect(a).toEqual(['temp']);
    expect(b).toEqual(['temp', 'logs']);
  });

  it('rejects with a text when the shell has not injected its interface', async () => {
    await expect(listen('scan-progress', () => {})).rejects.toMatch(/not available/);
  });
});
